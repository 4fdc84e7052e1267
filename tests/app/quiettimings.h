#pragma once

// Timings for a window that is not offline in a test: no scan, autosave or startup report
// comes while the test runs, unless the test sets its own. Test thread only.

#include "app/mainwindow.h"

inline MainWindow::Timings quietTimings()
{
    MainWindow::Timings timings;
    timings.firstScanMs = 3600 * 1000;
    timings.autosaveMs = 3600 * 1000;
    timings.startupReportMs = 3600 * 1000;
    return timings;
}
