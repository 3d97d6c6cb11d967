// Runs the built engine as a child process over pipes, the way a GUI does:
// write command lines, read reply lines with a timeout, close its input and
// collect the exit code. Protocol tests of every folder use it.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#ifndef MOLDRAK_BINARY
#define MOLDRAK_BINARY "moldrak"
#endif

struct EngineProcess {
    pid_t pid = -1;
    int to_engine = -1;     // the engine's standard input
    int from_engine = -1;   // the engine's standard output
    std::string pending;    // bytes read but not yet returned as a line
    bool output_closed = false;
    bool reaped = false;
    int exit_status = -1;
    // Kills a child that is still running so that a failed test never leaves one behind.
    ~EngineProcess();
};

// Starts the binary (the built engine by default) with the command-line
// arguments given. Returns false when it cannot be started.
bool engine_start(EngineProcess& engine, const char* binary = MOLDRAK_BINARY,
                  const std::vector<std::string>& arguments = {});

// Writes text followed by a newline. Returns false when the engine no longer reads.
bool engine_write_line(EngineProcess& engine, const std::string& text);
// Writes raw bytes (no newline added).
bool engine_write(EngineProcess& engine, const std::string& bytes);

// Reads one line without its newline. Returns false on timeout or end of output.
bool engine_read_line(EngineProcess& engine, std::string& line, int timeout_ms = 5000);

// Reads lines until one starts with prefix (that line included) and returns them all;
// found tells whether the prefix was seen before the timeout or end of output.
std::vector<std::string> engine_read_until(EngineProcess& engine, const std::string& prefix,
                                           bool* found = nullptr, int timeout_ms = 10000);

// Reads every remaining line until the engine closes its output.
std::vector<std::string> engine_read_all(EngineProcess& engine, int timeout_ms = 10000);

// Closes the engine's standard input (end of input).
void engine_close_input(EngineProcess& engine);

// Waits for the engine to end; returns its exit code, 128 + signal when it was killed
// by a signal, or -1 when it is still running after the timeout (it is then killed).
int engine_wait(EngineProcess& engine, int timeout_ms = 10000);

struct EngineRun {
    std::vector<std::string> lines;   // everything the engine printed, one entry per line
    int exit_code = -1;
};

// Feeds the whole input, closes standard input, reads all output and waits for the exit.
// Input and output are pumped together, so large inputs cannot dead-lock on full pipes.
EngineRun engine_run(const std::string& input, int timeout_ms = 30000, const char* binary = MOLDRAK_BINARY,
                     const std::vector<std::string>& arguments = {});

// Index of the first line equal to text (or starting with it when prefix), or -1.
int find_line(const std::vector<std::string>& lines, const std::string& text, bool prefix = false);
