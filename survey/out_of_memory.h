// survey/out_of_memory.h: a refused allocation ends the program with a
// message and status 1 instead of an abort. The programs build without
// exceptions, so a std::bad_alloc would end them by std::terminate (status
// 134, no word); the handler that operator new calls first ends them here.
#pragma once

namespace survey {

// Makes every refused operator new (and Eigen's, which goes through it) flush
// standard output, print "<program>: out of memory\n" on standard error and
// call end(1), which ends the process (the program's top passes _exit: only
// the top ends the process). Called once, from the program's main.
void exitOnOutOfMemory(const char *program, void (*end)(int));

} // namespace survey
