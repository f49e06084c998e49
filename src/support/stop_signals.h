// Signals as a request to stop a run, the way the stop file asks for one.
//
// The commands install the handlers; the library's own entries never do, so
// for them nothing here changes anything. The handler only records the
// signal (an async-signal-safe store); the thread that commits the rows
// looks at the record before each row and ends the run there.
#ifndef ZELK_SUPPORT_STOP_SIGNALS_H
#define ZELK_SUPPORT_STOP_SIGNALS_H

#include <cstddef>

namespace zelk::support {

// Makes SIGINT, SIGTERM, SIGHUP and SIGUSR1 a request to stop. A SIGINT that
// comes after any of them ends the process at once (by SIGINT, after it
// removed the temporary file named by guardTemporaryFile and said so on
// standard error).
void installStopSignals();

// The signal that asked to stop, or 0.
int stopSignal();

// Records `signal` as the request to stop, unless one is recorded already,
// as the handler does (for a signal that another process received).
void requestStop(int signal);

// "SIGTERM" for SIGTERM; "signal N" for a signal without a name here.
const char* signalName(int signal);

// The temporary file that the process removes when a signal ends it at
// once; null: none. The name is copied (up to 4095 bytes; a longer one is
// not guarded).
void guardTemporaryFile(const char* path);

// For tests: ZELK_TEST_SIGNALS lists signals the process sends itself at
// given points, "TERM@12,INT@write": "NAME@ROW" before 0-based row ROW is
// committed (raiseTestSignalsAtRow), "NAME@write" once the temporary results
// file exists (raiseTestSignalsAt("write")). Names: INT, TERM, HUP, USR1,
// KILL. Unset, these calls cost a load and a compare.
void raiseTestSignalsAtRow(std::size_t row);
void raiseTestSignalsAt(const char* point);

} // namespace zelk::support

#endif // ZELK_SUPPORT_STOP_SIGNALS_H
