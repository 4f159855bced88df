// Counts the "thread created" reports of the system callback for threads of
// one name, for tests that check which worker threads a setting starts.
// Kept apart because the core runtime's view of SystemI (the Global entry)
// and the library's cannot meet in one file.
#ifndef KWAV_TEST_THREAD_REPORTS_H
#define KWAV_TEST_THREAD_REPORTS_H

namespace KWAVTest
{

// Installs the counter (the previous system callback is put back by stop).
void startThreadReports(const char *name);
// Reports so far of threads named exactly `name`, or starting with it when
// the name given to start ends in '*'.
int threadReports();
// The name and handle of the last report counted.
const char *lastThreadReportName();
void *lastThreadReportHandle();
void stopThreadReports();

} // namespace KWAVTest

#endif
