// One engine process fed thousands of randomly mixed lines for a bounded time:
// position, go (every kind of limit, short searches), stop, ponderhit,
// isready, setoption and ucinewgame, with junk lines, near misses of real
// commands, lines far over the line limit, CR LF endings and a last line
// without its newline. Every go gets exactly one bestmove, and the move (with
// its ponder move) is replayed into a second engine process, which refuses an
// illegal move with its fatal message; every isready gets one readyok; the
// resident memory is the same at the end as after the warm-up; the idle
// engine uses no processor time; the end of input ends it with exit code 0.
//
// MOLDRAK_STRESS_SECONDS sets the length (30 s by default), MOLDRAK_STRESS_SEED
// the random seed (printed, for a rerun), MOLDRAK_STRESS_SAMPLE_SECONDS a period
// for printing the resident memory while the run goes on, MOLDRAK_STRESS_LOG a
// file that receives every line sent, with a line "#wait" wherever the run
// waited for a bestmove, so that a failing session can be replayed
// (tools/replay_stress.py), and MOLDRAK_STRESS_MULTICORE=0 leaves out the
// multi-core search (to tell its faults from the others).
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <poll.h>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/engine_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

#if defined(__SANITIZE_ADDRESS__)
// Freed memory stays in the sanitizer's quarantine, so resident memory says
// nothing about leaks there (the leak checker does that job).
constexpr bool MEMORY_MEANINGFUL = false;
#else
constexpr bool MEMORY_MEANINGFUL = true;
#endif

// Growth of resident memory between the two measurements that counts as a leak.
constexpr long MEMORY_GROWTH_LIMIT_KB = 8 * 1024;
// A search of any kind sent here ends well within this time, sanitizers included.
constexpr int BESTMOVE_TIMEOUT_MS = 60000;

long env_number(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtol(text, nullptr, 10) : fallback;
}

// ---- an engine over pipes that never blocks on a full pipe -------------------------

struct Link {
    EngineProcess engine;
    std::deque<std::string> lines;   // complete lines read but not yet handled
};

// Moves whatever the engine has written (waiting at most timeout_ms) into lines.
void drain(Link& link, int timeout_ms) {
    EngineProcess& e = link.engine;
    if (e.output_closed) return;
    pollfd fd{e.from_engine, POLLIN, 0};
    if (poll(&fd, 1, timeout_ms) <= 0) return;
    char buf[65536];
    const ssize_t n = read(e.from_engine, buf, sizeof buf);
    if (n <= 0) {
        if (n == 0 || errno != EINTR) e.output_closed = true;
        return;
    }
    e.pending.append(buf, size_t(n));
    for (size_t newline; (newline = e.pending.find('\n')) != std::string::npos;) {
        link.lines.push_back(e.pending.substr(0, newline));
        e.pending.erase(0, newline + 1);
    }
}

bool link_start(Link& link) {
    if (!engine_start(link.engine)) return false;
    return fcntl(link.engine.to_engine, F_SETFL, O_NONBLOCK) == 0;
}

// Writes all bytes, reading the engine's output whenever the input pipe is full.
bool send(Link& link, const std::string& bytes) {
    EngineProcess& e = link.engine;
    size_t done = 0;
    while (done < bytes.size()) {
        if (e.to_engine < 0) return false;
        const ssize_t n = write(e.to_engine, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        pollfd fds[2] = {{e.from_engine, POLLIN, 0}, {e.to_engine, POLLOUT, 0}};
        poll(fds, e.output_closed ? 1 : 2, 100);
        if (!e.output_closed) drain(link, 0);
    }
    return true;
}

// The next output line, or false when none came before the deadline or output ended.
bool next_line(Link& link, std::string& line, Clock::time_point deadline) {
    while (link.lines.empty()) {
        if (link.engine.output_closed) return false;
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        drain(link, int(std::min<long long>(left, 100)));
    }
    line = std::move(link.lines.front());
    link.lines.pop_front();
    return true;
}

long resident_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// User plus system time of the process, in clock ticks.
long cpu_ticks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::strtol(field.c_str(), nullptr, 10);
        if (i == 15) {
            stime = std::strtol(field.c_str(), nullptr, 10);
            break;
        }
    }
    return utime + stime;
}

// ---- the second instance: a move is legal when the engine's own position
// command accepts it, and a position has no moves when perft 1 counts none ----------

struct Referee {
    std::unique_ptr<Link> link;
};

// A referee that refused a move has ended; the next question starts a new one.
bool referee_ready(Referee& r) {
    if (r.link && !r.link->engine.output_closed) return true;
    r.link = std::make_unique<Link>();
    if (link_start(*r.link)) return true;
    r.link.reset();
    return false;
}

// Sends the commands and returns the lines up to the one starting with until
// (false when the referee ended first: it refused the input).
bool referee_ask(Referee& r, const std::string& commands, const std::string& until, std::vector<std::string>& out) {
    out.clear();
    if (!referee_ready(r) || !send(*r.link, commands)) return false;
    const auto deadline = Clock::now() + milliseconds(30000);
    for (std::string line; next_line(*r.link, line, deadline);) {
        out.push_back(line);
        if (line.rfind(until, 0) == 0) return true;
    }
    return false;
}

// The legal moves of a position (text after "position "), from perft 1.
std::vector<std::string> legal_moves(Referee& r, const std::string& position) {
    std::vector<std::string> lines, moves;
    if (!referee_ask(r, "position " + position + "\nperft 1\n", "TOTAL", lines)) return moves;
    for (const std::string& line : lines) {
        const size_t blank = line.find(' ');
        if (blank >= 4 && blank <= 5 && line.compare(blank, 3, " 1") == 0 && line[0] >= 'a' && line[0] <= 'h')
            moves.push_back(line.substr(0, blank));
    }
    return moves;
}

// ---- the run ------------------------------------------------------------------------

struct Counts {
    long lines_sent = 0, junk_lines = 0, long_lines = 0, searches = 0, readyok = 0, checked_moves = 0;
    long positions = 0, options = 0, new_games = 0, in_search_lines = 0;
};

class Stress {
public:
    Stress(uint64_t seed, long seconds, long sample_seconds, std::vector<std::string> fens)
        : rng_(seed), seconds_(seconds), sample_seconds_(sample_seconds), fens_(std::move(fens)) {}
    ~Stress() {
        if (log_) std::fclose(log_);
    }

    void run();

    Counts counts;
    long rss_baseline_kb = -1, rss_final_kb = -1, rss_max_kb = -1;
    std::vector<std::string> failures;   // the first ones, with the lines that led to them
    long failure_count = 0;

private:
    // ---- random choices
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool chance(int percent) { return uniform(1, 100) <= percent; }
    template <typename T> const T& pick(const std::vector<T>& v) { return v[size_t(uniform(0, int(v.size()) - 1))]; }

    std::string junk_line();
    std::string near_miss();
    std::string option_line();
    std::string go_line(bool& ends_alone, std::vector<std::string>& restricted);

    // ---- talking to the engine
    void line_out(const std::string& text, bool newline = true);
    void isready();
    void handle(const std::string& line);
    void pump(int timeout_ms);
    bool wait_for(const bool& done, int timeout_ms);
    void fail(const std::string& what);
    void log(const std::string& text);
    std::string recent() const;
    void report_end();

    // The game as the text after "position ".
    std::string position_text() const {
        std::string text = game_base_;
        if (!game_moves_.empty()) text += " moves";
        for (const auto& m : game_moves_) text += " " + m;
        return text;
    }

    // ---- steps
    void idle_step();
    void search_step();
    void set_position(bool fresh);
    void check_move(const std::string& position, const std::string& best, const std::string& ponder,
                    const std::vector<std::string>& restricted);
    void settle_and_measure(long& rss);
    void sample_memory();
    void finish();

    std::mt19937_64 rng_;
    long seconds_, sample_seconds_;
    std::vector<std::string> fens_;
    Link engine_;
    Referee referee_;

    // The game that the next position command sends, and the position the
    // engine holds (the text after "position ").
    std::string game_base_ = "startpos";
    std::string engine_position_ = "startpos";
    std::vector<std::string> game_moves_;
    bool position_known_ = true;
    bool search_running_ = false, bestmove_seen_ = false;
    std::string bestmove_line_;
    int ready_owed_ = 0;
    std::string fatal_heading_;
    FILE* log_ = nullptr;
    bool multicore_ = env_number("MOLDRAK_STRESS_MULTICORE", 1) != 0;
    bool end_reported_ = false;
    std::deque<std::string> recent_lines_;   // the last lines sent, for the report of a fault
    std::deque<std::string> search_output_;  // the last lines the running search printed
    Clock::time_point next_sample_;
    Clock::time_point start_;
};

std::string Stress::junk_line() {
    // The first character keeps the line clear of every command word.
    static const std::string lead = "xXzZ#!~@%&*()[]{}<>|;:,.?/\\=+-_^`'\"0123456789";
    std::string line(1, lead[size_t(uniform(0, int(lead.size()) - 1))]);
    int length = uniform(0, 80);
    if (chance(6)) length = uniform(1000, 20000);
    if (chance(3)) length = uniform(65530, 140000);
    if (length > 1000) ++counts.long_lines;
    for (int i = 0; i < length; ++i) {
        int c = uniform(0, 255);
        if (c == '\n') c = ' ';
        line += char(c);
    }
    ++counts.junk_lines;
    return line;
}

std::string Stress::near_miss() {
    static const std::vector<std::string> misses = {
        "isready now", "isready ", " isready", "ISREADY", "quit now", "quitx", " quit", "stopx", "stop now",
        "ucinewgame x", "uci x", "positio", "setoption nam", "setoption", "ponderhit x", "perft", "perftx",
        "g", "Go depth 1", "POSITION startpos", "setoption name", "setoption name NoSuchOption value 7",
        "setoption name Hash", "setoption name Ponder value maybe", std::string(65535, ' ') + "isready",
        std::string(65535, 'y') + "quit"};
    const std::string& miss = pick(misses);
    if (miss.size() > 1000) ++counts.long_lines;
    ++counts.junk_lines;
    return miss;
}

std::string Stress::option_line() {
    ++counts.options;
    switch (uniform(0, 11)) {
    case 0: return "setoption name Hash value " + std::to_string(uniform(1, 16));
    case 1: return "setoption name PawnsHash value " + std::to_string(uniform(1, 4));
    case 2: return "setoption name MultiPV value " + std::to_string(chance(70) ? 1 : uniform(0, 6));
    case 3: return std::string("setoption name Multicore value ") + (multicore_ && chance(40) ? "true" : "false");
    case 4: return "setoption name Threads value " + std::to_string(uniform(0, 9));
    case 5: return std::string("setoption name Ponder value ") + (chance(50) ? "true" : "false");
    case 6: return std::string("setoption name AlternativeTimeUsage (beta) value ") + (chance(30) ? "true" : "false");
    case 7: return "setoption name BufferTime (milliseconds) value " + std::to_string(chance(70) ? 0 : uniform(0, 300));
    case 8: return "setoption name RandomCount value " + std::to_string(chance(70) ? 0 : uniform(0, 9));
    case 9: return "setoption name RandomBits value " + std::to_string(uniform(0, 4));
    case 10: return std::string("setoption name AlwaysAnalyze value ") + (chance(80) ? "false" : "true");
    default: return "setoption name GetFEN";
    }
}

// A go line; ends_alone tells whether the search ends without "stop" or
// "ponderhit", restricted receives the moves of a "searchmoves" list.
std::string Stress::go_line(bool& ends_alone, std::vector<std::string>& restricted) {
    ends_alone = true;
    restricted.clear();
    auto clock = [&] {
        std::string text = " wtime " + std::to_string(uniform(50, 4000)) + " btime " + std::to_string(uniform(50, 4000));
        if (chance(50)) text += " winc " + std::to_string(uniform(0, 100)) + " binc " + std::to_string(uniform(0, 100));
        if (chance(40)) text += " movestogo " + std::to_string(uniform(1, 40));
        return text;
    };
    const int kind = uniform(0, 99);
    if (kind < 25) return "go depth " + std::to_string(uniform(1, 5));
    if (kind < 40) return "go movetime " + std::to_string(uniform(1, 40));
    if (kind < 50) return "go nodes " + std::to_string(uniform(100, 30000));
    if (kind < 70) return "go" + clock();
    if (kind < 74) return "go mate " + std::to_string(uniform(1, 2));
    if (kind < 82) {
        std::vector<std::string> moves = legal_moves(referee_, engine_position_);
        if (moves.empty()) return "go depth 2";
        std::shuffle(moves.begin(), moves.end(), rng_);
        moves.resize(size_t(uniform(1, int(std::min<size_t>(moves.size(), 4)))));
        restricted = moves;
        std::string text = "go depth " + std::to_string(uniform(1, 3)) + " searchmoves";
        for (const auto& m : moves) text += " " + m;
        return text;
    }
    ends_alone = false;
    if (kind < 92) return chance(80) ? "go infinite" : "go";
    return "go ponder" + clock();
}

void Stress::fail(const std::string& what) {
    ++failure_count;
    if (failures.size() < 20) failures.push_back(what);
}

std::string Stress::recent() const {
    std::string text;
    for (const std::string& sent : recent_lines_) text += "\n  > " + sent.substr(0, 120);
    return text;
}

void Stress::report_end() {
    if (end_reported_) return;
    end_reported_ = true;
    const int code = engine_wait(engine_.engine, 5000);
    fail("the engine ended early with status " + std::to_string(code) + " after the lines" + recent());
}

void Stress::log(const std::string& text) {
    if (!log_) return;
    std::fwrite(text.data(), 1, text.size(), log_);
    std::fputc('\n', log_);
    std::fflush(log_);
}

void Stress::line_out(const std::string& text, bool newline) {
    log(text);
    recent_lines_.push_back(text);
    if (recent_lines_.size() > 8) recent_lines_.pop_front();
    if (!send(engine_, newline ? text + "\n" : text)) report_end();
    ++counts.lines_sent;
}

void Stress::isready() {
    ++ready_owed_;
    line_out(chance(10) ? "isready\r" : "isready");
}

void Stress::handle(const std::string& line) {
    if (search_running_) {
        search_output_.push_back(line);
        if (search_output_.size() > 6) search_output_.pop_front();
    }
    if (line == "readyok") {
        if (ready_owed_ == 0) fail("readyok without isready");
        else --ready_owed_;
        ++counts.readyok;
    } else if (line.rfind("bestmove", 0) == 0) {
        if (!search_running_ || bestmove_seen_) fail("bestmove without a go: " + line);
        bestmove_seen_ = true;
        bestmove_line_ = line;
    } else if (line.rfind("***", 0) == 0) {
        fatal_heading_ = line;
    } else if (!fatal_heading_.empty()) {
        fail(fatal_heading_ + " " + line + " after the lines" + recent());
        fatal_heading_.clear();
    }
}

void Stress::pump(int timeout_ms) {
    drain(engine_, timeout_ms);
    while (!engine_.lines.empty()) {
        std::string line = std::move(engine_.lines.front());
        engine_.lines.pop_front();
        handle(line);
    }
}

bool Stress::wait_for(const bool& done, int timeout_ms) {
    log("#wait");
    const auto deadline = Clock::now() + milliseconds(timeout_ms);
    while (!done && Clock::now() < deadline && !engine_.engine.output_closed) pump(50);
    pump(0);
    return done;
}

void Stress::set_position(bool fresh) {
    if (fresh || game_moves_.size() > 120) {
        game_base_ = chance(30) || fens_.empty() ? "startpos" : "fen " + pick(fens_);
        game_moves_.clear();
    }
    // Now and then a "moves" with nothing behind it.
    std::string text = "position " + position_text();
    if (game_moves_.empty() && chance(5)) text += " moves";
    line_out(chance(5) ? text + "\r" : text);
    engine_position_ = position_text();
    position_known_ = true;
    ++counts.positions;
}

void Stress::check_move(const std::string& position, const std::string& best, const std::string& ponder,
                        const std::vector<std::string>& restricted) {
    ++counts.checked_moves;
    std::vector<std::string> lines;
    if (best == "NULL") {
        // Only a position without moves (or a search list without them) may give no move.
        if (!restricted.empty()) fail("no move although searchmoves were legal: " + position);
        else if (!legal_moves(referee_, position).empty()) {
            std::string printed;
            for (const std::string& line : search_output_) printed += "\n  < " + line.substr(0, 120);
            fail("bestmove NULL with legal moves in " + position + " after the lines" + recent() +
                 "\nwhile the search printed" + printed);
        }
        return;
    }
    if (!restricted.empty() && std::find(restricted.begin(), restricted.end(), best) == restricted.end())
        fail("bestmove " + best + " outside searchmoves in " + position);
    const std::string moves = (position.find(" moves") == std::string::npos ? " moves " : " ") + best;
    std::string tail = moves;
    if (!ponder.empty() && ponder != "NULL") tail += " " + ponder;
    if (!referee_ask(referee_, "position " + position + tail + "\nisready\n", "readyok", lines)) {
        std::string said = lines.empty() ? "" : lines.back();
        fail("illegal bestmove " + best + " ponder " + ponder + " in " + position + ": " + said);
    }
}

void Stress::search_step() {
    if (!position_known_ || chance(85)) set_position(false);
    const std::string position = engine_position_;

    bool ends_alone = true;
    std::vector<std::string> restricted;
    const std::string go = go_line(ends_alone, restricted);
    search_running_ = true;
    bestmove_seen_ = false;
    search_output_.clear();
    line_out(go);

    // Lines that are safe whether they arrive during the search or after it.
    for (int n = uniform(0, 3); n > 0; --n) {
        if (chance(40)) std::this_thread::sleep_for(milliseconds(uniform(0, 5)));
        ++counts.in_search_lines;
        switch (uniform(0, 4)) {
        case 0:
        case 1: isready(); break;
        case 2: line_out(junk_line()); break;
        case 3: line_out(near_miss()); break;
        default: line_out("ponderhit"); break;
        }
    }
    if (!ends_alone) {
        std::this_thread::sleep_for(milliseconds(uniform(0, 40)));
        if (chance(20)) {
            // Read during the search these are dropped; a search that ended on
            // its own would take them, so the next go sets its position first.
            line_out(chance(50) ? "position startpos moves e2e4" : "ucinewgame");
            position_known_ = false;
            ++counts.in_search_lines;
        }
        if (go.find("ponder") != std::string::npos && chance(70)) line_out("ponderhit");
        else line_out(chance(90) ? "stop" : "stop\r");
    }
    if (!wait_for(bestmove_seen_, BESTMOVE_TIMEOUT_MS)) {
        if (engine_.engine.output_closed) report_end();
        else fail("no bestmove after the lines" + recent());
        return;
    }
    search_running_ = false;
    ++counts.searches;

    std::istringstream words(bestmove_line_);
    std::string word, best, ponder;
    words >> word >> best >> word >> ponder;
    check_move(position, best, ponder, restricted);
    // The game goes on with the engine's move, now and then with the same position again.
    if (position_known_ && position == position_text() && best != "NULL" && restricted.empty() && chance(85))
        game_moves_.push_back(best);
    if (best == "NULL") set_position(true);
}

void Stress::idle_step() {
    const int kind = uniform(0, 99);
    if (kind < 45) search_step();
    else if (kind < 55) set_position(chance(20));
    else if (kind < 65) isready();
    else if (kind < 75) line_out(junk_line());
    else if (kind < 82) line_out(near_miss());
    else if (kind < 90) line_out(option_line());
    else if (kind < 93) {
        line_out("ucinewgame");
        game_base_ = engine_position_ = "startpos";
        game_moves_.clear();
        position_known_ = true;
        ++counts.new_games;
    } else if (kind < 95) line_out(chance(50) ? "stop" : "ponderhit");
    else if (kind < 97) line_out(chance(50) ? "d" : "eval");
    else if (kind < 98) line_out("perft 2");
    else line_out("uci");
    pump(0);
}

// The same table sizes and a cleared state at each measurement, so that only
// a leak can tell them apart.
void Stress::settle_and_measure(long& rss) {
    line_out("setoption name Hash value 16");
    line_out("setoption name PawnsHash value 2");
    line_out("ucinewgame");
    game_base_ = engine_position_ = "startpos";
    game_moves_.clear();
    position_known_ = true;
    isready();
    const auto deadline = Clock::now() + milliseconds(30000);
    while (ready_owed_ > 0 && Clock::now() < deadline && !engine_.engine.output_closed) pump(50);
    if (ready_owed_ > 0) fail("isready not answered before a measurement");
    rss = resident_kb(engine_.engine.pid);
}

void Stress::sample_memory() {
    const long rss = resident_kb(engine_.engine.pid);
    rss_max_kb = std::max(rss_max_kb, rss);
    if (sample_seconds_ > 0 && Clock::now() >= next_sample_) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start_).count();
        std::printf("stress sample: %lld s, rss %ld kB, lines %ld, searches %ld\n", (long long)elapsed, rss,
                    counts.lines_sent, counts.searches);
        std::fflush(stdout);
        next_sample_ = Clock::now() + std::chrono::seconds(sample_seconds_);
    }
}

void Stress::finish() {
    // An idle engine must not spin, in any of its threads.
    const auto deadline = Clock::now() + milliseconds(30000);
    isready();
    while (ready_owed_ > 0 && Clock::now() < deadline && !engine_.engine.output_closed) pump(50);
    const long before = cpu_ticks(engine_.engine.pid);
    std::this_thread::sleep_for(milliseconds(500));
    const long spent = cpu_ticks(engine_.engine.pid) - before;
    if (spent > sysconf(_SC_CLK_TCK) / 10) fail("the idle engine used " + std::to_string(spent) + " ticks in 0.5 s");

    // A last line without its newline, then the end of input.
    ++ready_owed_;
    line_out("isready", false);
    engine_close_input(engine_.engine);
    while (ready_owed_ > 0 && Clock::now() < deadline && !engine_.engine.output_closed) pump(50);
    while (!engine_.engine.output_closed && Clock::now() < deadline) pump(50);
    if (ready_owed_ > 0) fail(std::to_string(ready_owed_) + " isready without readyok");
    const int code = engine_wait(engine_.engine, 10000);
    if (code != 0) fail("exit code " + std::to_string(code) + " at the end of input");
}

void Stress::run() {
    if (const char* path = std::getenv("MOLDRAK_STRESS_LOG"); path && *path) log_ = std::fopen(path, "w");
    if (!link_start(engine_)) {
        fail("the engine does not start");
        return;
    }
    start_ = next_sample_ = Clock::now();
    const auto end = start_ + std::chrono::seconds(seconds_);
    const auto warm = start_ + std::chrono::seconds(std::max(1L, seconds_ / 5));
    // The warm-up reaches every kind of allocation once: both hash tables,
    // the worker threads of a multi-core search and the longest lines.
    line_out("uci");
    line_out(std::string("setoption name Multicore value ") + (multicore_ ? "true" : "false"));
    line_out("setoption name Threads value 4");
    set_position(false);
    line_out("go depth 4");
    search_running_ = true;
    bestmove_seen_ = false;
    if (!wait_for(bestmove_seen_, BESTMOVE_TIMEOUT_MS)) fail("no bestmove in the warm-up");
    search_running_ = false;
    ++counts.searches;
    line_out("setoption name Multicore value false");
    line_out(std::string(140000, 'x'));

    bool measured = false;
    // A fault is recorded and the run goes on, so that a long run counts them
    // all; only an engine that has ended stops it.
    while (Clock::now() < end && !engine_.engine.output_closed) {
        idle_step();
        if (!measured && Clock::now() >= warm) {
            settle_and_measure(rss_baseline_kb);
            measured = true;
        }
        sample_memory();
    }
    if (engine_.engine.output_closed) {
        report_end();
        return;
    }
    if (!measured) settle_and_measure(rss_baseline_kb);
    settle_and_measure(rss_final_kb);
    rss_max_kb = std::max(rss_max_kb, rss_final_kb);
    finish();
}

std::vector<std::string> suite_positions() {
    std::vector<std::string> fens;
    std::ifstream suite(std::string(MOLDRAK_TEST_DATA) + "/standard.epd");
    for (std::string line; std::getline(suite, line);) {
        const size_t cut = line.find(" ;");
        if (cut != std::string::npos) fens.push_back(line.substr(0, cut));
    }
    return fens;
}

TEST(Stress, MixedLinesForABoundedTime) {
    const long seconds = env_number("MOLDRAK_STRESS_SECONDS", 30);
    const uint64_t seed = uint64_t(env_number("MOLDRAK_STRESS_SEED", long(std::random_device{}() & 0x7FFFFFFF)));
    const long sample = env_number("MOLDRAK_STRESS_SAMPLE_SECONDS", 0);
    std::printf("stress: seed %llu (MOLDRAK_STRESS_SEED reruns it), %ld s\n", (unsigned long long)seed, seconds);
    std::fflush(stdout);

    const auto begin = Clock::now();
    Stress stress(seed, seconds, sample, suite_positions());
    stress.run();
    const double took = std::chrono::duration<double>(Clock::now() - begin).count();

    const Counts& c = stress.counts;
    std::printf("stress: %.0f s, %ld lines sent (%ld junk or near misses, %ld over 1000 characters, %ld during "
                "searches), %ld searches completed and their moves replayed, %ld readyok, %ld positions, %ld options, "
                "%ld new games\n",
                took, c.lines_sent, c.junk_lines, c.long_lines, c.in_search_lines, c.searches, c.readyok, c.positions,
                c.options, c.new_games);
    std::printf("stress: resident memory %ld kB after the warm-up, %ld kB at the end, %ld kB at most%s\n",
                stress.rss_baseline_kb, stress.rss_final_kb, stress.rss_max_kb,
                MEMORY_MEANINGFUL ? "" : " (not judged under the address sanitizer)");
    std::fflush(stdout);
    RecordProperty("lines_sent", int(c.lines_sent));
    RecordProperty("searches", int(c.searches));

    for (const std::string& f : stress.failures) ADD_FAILURE() << f << " (seed " << seed << ")";
    EXPECT_EQ(stress.failure_count, 0) << "faults in all";
    EXPECT_GT(c.searches, 0);
    if (MEMORY_MEANINGFUL && stress.rss_baseline_kb > 0) {
        EXPECT_LE(stress.rss_final_kb - stress.rss_baseline_kb, MEMORY_GROWTH_LIMIT_KB) << "seed " << seed;
    }
}

}  // namespace
