// Times whole calls of the built program on a scratch board: start-up, the
// counter's read-advance-rewrite and both template passes.
//
//   build/call_bench build/salutron [calls] [template lines]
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

void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

double oneCall(const std::string& binary) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    std::freopen("/dev/null", "r", stdin);
    std::freopen("/dev/null", "w", stdout);
    execl(binary.c_str(), binary.c_str(), "WELCOME.BBS", "WELCOME.ANS", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "call failed (status %d)\n", status);
    std::exit(1);
  }
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s path/to/salutron [calls] [template lines]\n", argv[0]);
    return 2;
  }
  std::string binary = std::filesystem::absolute(argv[1]).string();
  int calls = argc > 2 ? std::atoi(argv[2]) : 200;
  int lines = argc > 3 ? std::atoi(argv[3]) : 25;

  char pattern[] = "/tmp/bnXXXXXX";  // eight characters: an 8.3 name
  if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) {
    std::perror("scratch directory");
    return 1;
  }
  mkdir("DISPLAY", 0755);
  std::string line = "\x1b[1;32m@GREETING@\x1b[0m, caller @NUMBER@ at @TIME@ - the board is yours.\r\n";
  std::string body;
  for (int i = 0; i < lines; ++i) body += line;
  writeFile("SALUTRON.CFG", "0\r\n00:00\r\nDISPLAY\\\r\n");
  writeFile("DISPLAY/SALUTRON.bbs", body);
  writeFile("DISPLAY/SALUTRON.ans", body);

  std::vector<double> times;
  for (int i = 0; i < calls; ++i) times.push_back(oneCall(binary));
  std::sort(times.begin(), times.end());
  double sum = 0;
  for (double t : times) sum += t;
  std::printf("%d calls, %d template lines each: median %.0f us, mean %.0f us, p95 %.0f us\n", calls, lines,
              times[times.size() / 2], sum / times.size(), times[times.size() * 95 / 100]);
  std::filesystem::remove_all(pattern);
  return 0;
}
