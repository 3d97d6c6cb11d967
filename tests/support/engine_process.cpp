/*
 * Runs a child process over two pipes and exchanges lines of text with it. engine_start creates
 * the pipes and the child, the write functions feed its input, and the read functions pass bytes
 * through the pending buffer, which keeps whatever follows the line just returned. Timeouts become
 * fixed deadlines, so a loop of many reads shares one time budget. engine_run combines these steps
 * for a complete exchange, and the reaped flag keeps a child from being waited for or killed
 * twice.
 */
#include "support/engine_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll treats a negative timeout as an endless wait. Fractions are
// dropped, so less than one millisecond left already counts as 0.
int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Moves one complete line out of the pending bytes, if there is one.
bool take_line(EngineProcess& engine, std::string& line) {
    size_t newline = engine.pending.find('\n');
    // An unfinished line stays in pending, and later reads append the rest of it. With "ab\ncd"
    // pending, the caller gets "ab" and "cd" remains.
    if (newline == std::string::npos) return false;
    line.assign(engine.pending, 0, newline);
    engine.pending.erase(0, newline + 1);
    return true;
}

// Reads whatever the engine has written within the time left; false at end of output.
bool fill(EngineProcess& engine, int timeout_ms) {
    if (engine.output_closed) return false;
    pollfd fd{engine.from_engine, POLLIN, 0};
    int r = poll(&fd, 1, timeout_ms);
    if (r < 0 && errno == EINTR) return true;
    // Running out of time is not end of output, so this still returns true. The caller notices the
    // timeout through its own deadline.
    if (r <= 0) return true;
    char buf[65536];
    ssize_t n = read(engine.from_engine, buf, sizeof buf);
    if (n < 0 && errno == EINTR) return true;
    // A read of 0 bytes means that every write end of the pipe is closed. The flag is permanent,
    // so later calls return at once.
    if (n <= 0) {
        engine.output_closed = true;
        return false;
    }
    engine.pending.append(buf, size_t(n));
    return true;
}

// A normal exit gives the child's own code. Death by signal follows the shell convention, so
// SIGKILL (9) gives 137.
int decode_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

EngineProcess::~EngineProcess() {
    // Once a child has been reaped the system may give its pid to another process, so it must not
    // be signalled again.
    if (pid > 0 && !reaped) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (to_engine >= 0) close(to_engine);
    if (from_engine >= 0) close(from_engine);
}

bool engine_start(EngineProcess& engine, const char* binary, const std::vector<std::string>& arguments) {
    // Built before the fork: the child only execs.
    std::vector<char*> argv{const_cast<char*>(binary)};
    // The pointers borrow from the caller's strings, which outlive the execv call. The binary path
    // itself serves as argv[0].
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // A write to an engine that has already exited must fail, not kill the test.
    std::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    // Close-on-exec removes the child's original pipe ends at execv. If it kept the write end of
    // its own input, it would never see end of input.
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // Descriptors made by dup2 do not inherit close-on-exec, so these two survive execv.
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        execv(binary, argv.data());
        // Reached only when execv fails. engine_start still returns true in the parent then, and
        // the failure shows as exit code 127. _exit avoids flushing stdio buffers copied from the
        // parent.
        _exit(127);
    }
    close(in[0]);
    // While the parent held this write end, reading would never reach end of output.
    close(out[1]);
    engine.pid = pid;
    engine.to_engine = in[1];
    engine.from_engine = out[0];
    return true;
}

bool engine_write(EngineProcess& engine, const std::string& bytes) {
    if (engine.to_engine < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        // A pipe may accept only part of the data, so the loop continues from the first unwritten
        // byte.
        ssize_t n = write(engine.to_engine, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

bool engine_write_line(EngineProcess& engine, const std::string& text) { return engine_write(engine, text + "\n"); }

bool engine_read_line(EngineProcess& engine, std::string& line, int timeout_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    // Buffered lines are tried before the clock, so a timeout of 0 still returns a line that has
    // already arrived.
    while (!take_line(engine, line)) {
        int left = remaining_ms(deadline);
        if (left == 0 || !fill(engine, left)) {
            // A last line without its newline still counts once output has ended.
            if (engine.output_closed && !engine.pending.empty()) {
                line.swap(engine.pending);
                engine.pending.clear();
                return true;
            }
            return false;
        }
    }
    return true;
}

std::vector<std::string> engine_read_until(EngineProcess& engine, const std::string& prefix, bool* found,
                                           int timeout_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    std::vector<std::string> lines;
    std::string line;
    bool seen = false;
    // Each read gets only the time that is left, so a steady stream of lines cannot extend the
    // total timeout.
    while (engine_read_line(engine, line, remaining_ms(deadline))) {
        lines.push_back(line);
        if (line.compare(0, prefix.size(), prefix) == 0) {
            seen = true;
            break;
        }
    }
    if (found) *found = seen;
    return lines;
}

std::vector<std::string> engine_read_all(EngineProcess& engine, int timeout_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    std::vector<std::string> lines;
    std::string line;
    while (engine_read_line(engine, line, remaining_ms(deadline))) lines.push_back(line);
    return lines;
}

void engine_close_input(EngineProcess& engine) {
    if (engine.to_engine >= 0) close(engine.to_engine);
    // Makes a second close harmless and lets engine_write refuse further data.
    engine.to_engine = -1;
}

int engine_wait(EngineProcess& engine, int timeout_ms) {
    if (engine.reaped) return decode_status(engine.exit_status);
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int status = 0;
        // WNOHANG returns immediately while the child runs, so the loop can check the deadline
        // between short sleeps.
        pid_t r = waitpid(engine.pid, &status, WNOHANG);
        if (r == engine.pid) {
            engine.reaped = true;
            engine.exit_status = status;
            return decode_status(status);
        }
        if (r < 0 || remaining_ms(deadline) == 0) break;
        usleep(2000);
    }
    kill(engine.pid, SIGKILL);
    // Collects the killed child so that no zombie remains. The result is -1 here, not 137, which
    // tells a timeout from an outside kill.
    waitpid(engine.pid, nullptr, 0);
    engine.reaped = true;
    return -1;
}

EngineRun engine_run(const std::string& input, int timeout_ms, const char* binary,
                     const std::vector<std::string>& arguments) {
    EngineRun run;
    EngineProcess engine;
    // A failed start is reported as no lines and exit code -1.
    if (!engine_start(engine, binary, arguments)) return run;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    size_t written = 0;
    // With a blocking descriptor, a large write could stall here while the child stalls on its own
    // full output pipe.
    fcntl(engine.to_engine, F_SETFL, O_NONBLOCK);
    if (input.empty()) engine_close_input(engine);
    while (!engine.output_closed && remaining_ms(deadline) > 0) {
        pollfd fds[2] = {{engine.from_engine, POLLIN, 0}, {engine.to_engine, POLLOUT, 0}};
        // Once the input is closed, only the output entry is polled.
        int count = engine.to_engine >= 0 ? 2 : 1;
        if (poll(fds, nfds_t(count), remaining_ms(deadline)) <= 0) continue;
        if (count == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = write(engine.to_engine, input.data() + written, input.size() - written);
            if (n > 0) written += size_t(n);
            // An engine that stopped reading (it exited) gets no more input.
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) engine_close_input(engine);
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) fill(engine, 0);
    }
    // The loop above only fills pending. The bytes are split into lines here, without waiting for
    // more.
    std::string line;
    while (engine_read_line(engine, line, 0)) run.lines.push_back(line);
    // The extra second gives the child time to exit even when the deadline was used up.
    run.exit_code = engine_wait(engine, remaining_ms(deadline) + 1000);
    return run;
}

int find_line(const std::vector<std::string>& lines, const std::string& text, bool prefix) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (prefix ? lines[i].compare(0, text.size(), text) == 0 : lines[i] == text) return int(i);
    }
    return -1;
}
