#pragma once

#include <QString>

// The one rule for an address the program puts into a request, a socket or a child process: a
// dotted IPv4 address of four parts 0 to 255 written without leading zeros, or, where a camera
// is meant, one name label followed by ".local" (a camera's mDNS name). Every other spelling is
// refused, also those a resolver still reads as an address ("010.1.1.1" is 8.1.1.1, "127.1",
// "0x7f.0.0.1"): the text would name one host and reach another. Pure functions, any thread.
namespace HostAddress {

enum Kind {
    Ipv4,   // an IPv4 address only
    Camera, // an IPv4 address or a camera's ".local" name
};

bool isAcceptable(const QString& text, Kind kind);
// The same rule as a regular expression without anchors, for a validator that checks it while
// text is typed.
QString pattern(Kind kind);

} // namespace HostAddress
