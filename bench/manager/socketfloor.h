#pragma once

// The least CPU any HTTP client can spend per polled GET on this machine's loopback: bare TCP
// exchanges (a request of a GET's size, a reply of a small JSON answer's size) between one
// epoll thread and one server thread per camera, with a camera's connections and burst, and
// nothing else. Runs on the calling thread; the servers listen on 127.0.0.10 and up, port 80
// (inside scripts/netns-exec), as the stand-in cameras do. Returns the calling thread's CPU
// time per exchange in microseconds, or a negative number when a server could not listen.
double socketFloorMicroseconds(int cameras, int connectionsPerCamera, int exchangesPerCamera, int rounds);
