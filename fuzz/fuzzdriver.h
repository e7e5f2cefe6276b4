// The loop every fuzzing harness shares.
//
// A harness hands its reader one input whole. Before each input the process state is reset and a
// fatal handler is installed that throws; the driver catches that throw and the exception of the
// raised report, and nothing else: a fatal report is the expected answer to a bad input, while an
// exception a reader lets escape ends the process as a crash.
//
// Built with afl-clang-fast++, the harness runs afl's persistent shared-memory loop (and reads
// standard input once when started without afl-fuzz). Otherwise it is a replay program: with no
// arguments it reads standard input once; given files or folders it reads every file, one input
// each, and fails when an input takes more than a second.
//
// Every harness works in a fresh temporary folder that it removes at the end; a reader that
// opens a file by name gets one in that folder.
#pragma once

#include <string>

namespace qbfuzz {

using ReadOne = void (*)(const std::string& bytes);

int runHarness(int argc, char** argv, ReadOne readOne);

// Runs body in a fresh temporary working folder (removed afterwards) and returns its status: for
// a harness's side modes that run readers too.
int runInWorkingFolder(int (*body)());

// Writes bytes to a file of the working folder and returns its name.
std::string writeInputFile(const std::string& name, const std::string& bytes);

}  // namespace qbfuzz

// The main function of a harness.
#define QB_FUZZ_HARNESS(readOne)                                                                   \
  int main(int argc, char** argv) { return ::qbfuzz::runHarness(argc, argv, (readOne)); }
