#pragma once

// The application's identity (names, version, window icon) and its IBM Plex Sans faces at
// 13 points as the application font. Run right after the QApplication exists: the settings
// store and the application data folder are derived from the names.
void setUpApplication();
