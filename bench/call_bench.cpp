// Times the program's workloads against cat and sed on the same files, in
// alternating pairs, and prints the table as Markdown rows.
//
//   call_bench path/to/salutron path/to/floor_call [quick]
//
// With BEFORE=path/to/another/salutron in the environment, the floor row and
// the crowded boards' rows are measured for both binaries in the same
// alternating runs, side by side.
//
// "quick" makes every workload tiny and runs three pairs: it only shows that
// the benchmark works.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Set once in main, before the first board is made; main alone reads it, to choose sizes and run
// counts.
bool quick = false;

// The stream is a temporary, so the file is flushed and closed when the statement ends, before any
// measured command can open it.
void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A template of about `bytes` bytes; every tenth line holds all three tokens.
std::string templateOf(std::size_t bytes) {
  const std::string plain = "\x1b[1;34m| The board's news of the week, read it before you page the sysop |\r\n";
  const std::string tokens = "\x1b[1;32m@GREETING@\x1b[0m, caller @NUMBER@ at @TIME@ - the board is yours...\r\n";
  std::string body;
  body.reserve(bytes + 200);
  for (int i = 0; body.size() < bytes; ++i) body += i % 10 == 0 ? tokens : plain;
  return body;
}

// A board in `dir`: the configuration and both templates in DISPLAY/.
void makeBoard(const std::string& dir, std::size_t bbsBytes, std::size_t ansBytes, int otherFiles) {
  fs::create_directories(dir + "/DISPLAY");
  // The template directory is relative, which works because timed enters the board's directory
  // before it starts a command.
  writeFile(dir + "/SALUTRON.CFG", "0\r\n00:00\r\nDISPLAY\\\r\n");
  writeFile(dir + "/DISPLAY/SALUTRON.bbs", templateOf(bbsBytes));
  writeFile(dir + "/DISPLAY/SALUTRON.ans", templateOf(ansBytes));
  for (int i = 0; i < otherFiles; ++i) writeFile(dir + "/caller" + std::to_string(i) + ".log", "");
}

// Runs argv in `dir`, standard input from /dev/null and standard output to
// `out`; returns the wall time in milliseconds.
double timed(const std::string& dir, const std::vector<std::string>& argv, const std::string& out) {
  // The child inherits whatever is still buffered, and its freopen would flush those table rows a
  // second time.
  std::fflush(stdout);
  // The clock starts before fork and stops after waitpid, so process creation, loading and exit
  // all count.
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (!std::freopen("/dev/null", "r", stdin) || !std::freopen(out.c_str(), "w", stdout)) _exit(126);
    // The pointers borrow the strings of argv, which stay alive until execvp replaces the process;
    // execvp needs the closing null pointer.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails. _exit skips the parent's exit handlers and buffers, and the
    // non-zero status makes the parent stop.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // A command that breaks off early would look fast, so one failure ends the whole benchmark. The
  // number printed is the raw wait status: on Linux, exit code 2 shows as 512.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed (status %d)\n", argv[0].c_str(), status);
    std::exit(1);
  }
  return ms;
}

// Sorts its own copy and must not be given an empty list. For 201 values it takes index 100, the
// exact middle; an even count would give the upper of the two middle values.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Both times are in milliseconds; row divides the first by the second.
struct Pair {
  double program;
  double peer;
};

// Medians of alternating runs of the two commands.
Pair pairs(int count, const std::string& dir, const std::vector<std::string>& program,
           const std::vector<std::string>& peer, const std::string& out = "/dev/null") {
  std::vector<double> a, b;
  // Each turn runs both commands back to back, so a drift in machine load during the series
  // touches both medians and not just one.
  for (int i = 0; i < count; ++i) {
    a.push_back(timed(dir, program, out));
    b.push_back(timed(dir, peer, out));
  }
  return {median(a), median(b)};
}

// Peak resident size in KiB, as GNU time reports it.
long peakKib(const std::string& dir, const std::vector<std::string>& program) {
  // A report file keeps the figure apart from anything the measured program writes to standard
  // error.
  std::string report = fs::temp_directory_path() / "salutron-bench-rss";
  std::vector<std::string> argv = {"/usr/bin/time", "-f", "%M", "-o", report};
  argv.insert(argv.end(), program.begin(), program.end());
  timed(dir, argv, "/dev/null");
  long kib = 0;
  // If no number can be read, the result is 0.
  std::ifstream(report) >> kib;
  fs::remove(report);
  return kib;
}

// The peers need a shell for their redirections, so its start-up is part of their time.
std::vector<std::string> sh(const std::string& script) { return {"/bin/sh", "-c", script}; }

const std::string kTwoCats = "cat DISPLAY/SALUTRON.bbs > X; cat DISPLAY/SALUTRON.ans > Y";
// Without the g flag each s/// replaces only the first match on a line. The values must hold no
// slash, and no apostrophe either, since kTwoSeds puts the script in single quotes.
const std::string kSedScript = "s/@GREETING@/Good evening/;s/@TIME@/21:07/;s/@NUMBER@/1,234th/";
// Must stay below kSedScript: these strings are built at start-up in the order of their
// definitions.
const std::string kTwoSeds =
    "sed '" + kSedScript + "' DISPLAY/SALUTRON.bbs > X; sed '" + kSedScript + "' DISPLAY/SALUTRON.ans > Y";

// A ratio below 1 means SALUTRON was faster: 10 ms against 25 ms prints 0.40×. The target is only
// printed, never compared with the result.
void row(const char* work, double program, const char* against, double peer, const char* target) {
  std::printf("| %s | %.1f ms | %s %.1f ms | %.2f× | %s |\n", work, program, against, peer, program / peer, target);
}

// A trivial program built here, to show what process start-up alone costs.
std::string trivialProgram(const std::string& dir, const char* name, const char* source, const char* flags) {
  std::string file = dir + "/" + name;
  writeFile(file + ".cpp", source);
  std::string command = "c++ -O2 " + std::string(flags) + " -o " + file + " " + file + ".cpp";
  std::fflush(stdout);
  // An empty name tells main that the compiler failed, and main then leaves out the rows that need
  // this program.
  if (std::system(command.c_str()) != 0) return {};
  return file;
}

// A call on boards crowded with 20,000 and 200,000 other entries, each
// taken in turn with the floor's call on the small board (and with
// BEFORE's on the crowded boards): the others' names must cost nothing.
void crowdedRows(const std::string& root, const std::string& small, const std::vector<std::string>& call,
                 const std::string& floor, const char* before) {
  const int counts[] = {quick ? 200 : 20000, quick ? 2000 : 200000};
  const char* names[] = {"20,000", "200,000"};
  std::string boards[2];
  for (int b = 0; b < 2; ++b) {
    boards[b] = root + "/crowded" + std::to_string(b);
    makeBoard(boards[b], 2000, 8000, counts[b]);
  }
  bool earlier = before != nullptr && *before != '\0';
  std::vector<std::string> previous = {earlier ? fs::absolute(before).string() : "", "WELCOME.BBS", "WELCOME.ANS"};
  std::vector<double> ours[2], theirs[2], floors;
  for (int i = 0; i < (quick ? 3 : 101); ++i) {
    floors.push_back(timed(small, {floor, "WELCOME.BBS", "WELCOME.ANS"}, "/dev/null"));
    for (int b = 0; b < 2; ++b) {
      ours[b].push_back(timed(boards[b], call, "/dev/null"));
      if (earlier) theirs[b].push_back(timed(boards[b], previous, "/dev/null"));
    }
  }
  for (int b = 0; b < 2; ++b) {
    std::string work = std::string("one call with ") + names[b] + " other entries in the board directory";
    row(work.c_str(), median(ours[b]), "the floor on the small board, in the same runs", median(floors), "≤ 1.2×");
    if (earlier)
      row("the same, the binary before (BEFORE)", median(theirs[b]), "the floor, in the same runs", median(floors),
          "≤ 1.2×");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s path/to/salutron path/to/floor_call [quick]\n", argv[0]);
    return 2;
  }
  std::string binary = fs::absolute(argv[1]).string();
  std::string floor = fs::absolute(argv[2]).string();
  quick = argc > 3 && std::string(argv[3]) == "quick";
  char pattern[] = "/tmp/sbXXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("scratch directory");
    return 1;
  }
  std::string root = pattern;
  const std::vector<std::string> call = {binary, "WELCOME.BBS", "WELCOME.ANS"};
  const std::size_t mb = 1000 * 1000;

  std::printf("| work | SALUTRON | against | SALUTRON / peer | target |\n|---|---|---|---|---|\n");

  std::string small = root + "/small";
  makeBoard(small, 2000, 8000, 0);
  Pair p = pairs(quick ? 3 : 201, small, call, sh(kTwoCats));
  row("one call on a small board (2 KB + 8 KB templates)", p.program, "two cats", p.peer, "≤ 0.5×");
  const char* before = std::getenv("BEFORE");
  if (before == nullptr || *before == '\0') {
    p = pairs(quick ? 3 : 201, small, call, {floor, "WELCOME.BBS", "WELCOME.ANS"});
    row("the same", p.program, "the floor: the same durable work in static C", p.peer, "≤ 1.2×");
  } else {
    // The three in turn: this binary, the one before, the floor.
    const std::vector<std::string> earlier = {fs::absolute(before).string(), "WELCOME.BBS", "WELCOME.ANS"};
    std::vector<double> a, b, f;
    for (int i = 0; i < (quick ? 3 : 201); ++i) {
      a.push_back(timed(small, call, "/dev/null"));
      b.push_back(timed(small, earlier, "/dev/null"));
      f.push_back(timed(small, {floor, "WELCOME.BBS", "WELCOME.ANS"}, "/dev/null"));
    }
    row("the same", median(a), "the floor: the same durable work in static C", median(f), "≤ 1.2×");
    row("the same, the binary before (BEFORE)", median(b), "the floor, in the same runs", median(f), "≤ 1.2×");
  }

  std::string crowded = root + "/crowded";
  makeBoard(crowded, 2000, 8000, quick ? 200 : 20000);
  p = pairs(quick ? 3 : 201, crowded, call, sh(kTwoCats));
  row("the same call with 20,000 other files in the board directory", p.program, "two cats", p.peer, "≤ 0.6×, flat");
  crowdedRows(root, small, call, floor, before);

  std::string large = root + "/large";
  std::size_t largeBytes = quick ? mb / 10 : 60 * mb;
  makeBoard(large, largeBytes, largeBytes, 0);
  int largeRuns = quick ? 3 : 7;
  p = pairs(largeRuns, large, call, sh(kTwoSeds));
  row("a 60 MB template (every tenth line with all three tokens) into both outputs", p.program, "GNU sed, three s///",
      p.peer, "SALUTRON ≥ 4× faster than sed");
  p = pairs(largeRuns, large, call, sh(kTwoCats));
  row("the same", p.program, "two cats", p.peer, "≤ 2.0×");

  std::string door = root + "/door";
  std::size_t doorBytes = quick ? mb / 100 : 3 * mb;
  makeBoard(door, doorBytes, doorBytes, 0);
  p = pairs(quick ? 3 : 7, door, {binary, "SCRN:", "SCRN:"}, sh(kTwoCats), root + "/door.out");
  row("6 MB through SCRN: with standard output redirected to a file", p.program, "two cats of 6 MB", p.peer, "≤ 3.0×");

  long smallKib = peakKib(small, call);
  long largeKib = peakKib(large, call);
  std::printf("| peak resident size, small board / 60 MB | %.1f / %.1f MiB | | | ≤ 4 MiB, flat within 10%% |\n",
              smallKib / 1024.0, largeKib / 1024.0);

  // Start-up alone: programs that do nothing, C-style and with the C++ runtime.
  const char* empty = "int main() { return 0; }\n";
  const char* withRuntime =
      "#include <string>\n#include <vector>\nint main(int argc, char** argv) {\n"
      "  std::vector<std::string> a(argv, argv + argc); return a.size() > 99; }\n";
  std::string c = trivialProgram(root, "empty", empty, "");
  std::string cxx = trivialProgram(root, "runtime", withRuntime, "");
  std::string cxxStatic = trivialProgram(root, "runtime_static", withRuntime, "-static");
  if (!c.empty() && !cxx.empty()) {
    p = pairs(quick ? 3 : 201, small, {cxx}, {c});
    row("start-up: a C++ program using the runtime, dynamically linked", p.program, "an empty program", p.peer,
        "(measured)");
  }
  if (!c.empty() && !cxxStatic.empty()) {
    p = pairs(quick ? 3 : 201, small, {cxxStatic}, {c});
    row("start-up: the same, statically linked", p.program, "an empty program", p.peer, "(measured)");
  }

  fs::remove_all(root);
  return 0;
}
