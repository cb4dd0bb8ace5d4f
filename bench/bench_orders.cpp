// bench_orders: what a user waits for when the day's order file is written
// from the largest databases a handheld can hand over, beside what merely
// moving the same bytes costs on this machine.
//
// Build and run (not part of the test suite):
//   cmake --build BUILD --target bench_orders
//   BUILD/bench/bench_orders [--runs N] [--pause-ms MS] [--other PED06300] [FOLDER]
// FOLDER (default: a new folder under the system's temporary folder, removed
// afterwards) must lie on the disk the import folder would use: the command
// and the floor both sync their output. --runs defaults to 15.
//
// --pause-ms (default 3000) is waited before each timed run. A user runs the
// command once, not in a tight loop, and that matters here: on a virtual
// machine the kernel hands freed memory back to the host after about two
// seconds, and memory taken again after that costs more to touch than memory
// freed a moment ago. --pause-ms 0 gives the back-to-back figures.
//
// For each size (65,535 orders and 65,535 items with nearly full fields,
// then one tenth of that) it writes PEDIDO.pdb and ITEMPEDIDO.pdb, items of
// an order scattered through the file, and then runs, in turns, as whole
// processes the way a user or a script runs them:
//   path:  ped06300 write-orders FOLDER NAME (a fresh order file and journal
//          each time: the batch identity and the journal are part of it);
//   floor: cat PEDIDO.pdb ITEMPEDIDO.pdb > /dev/null;
//          dd if=EXPECTED of=OUT bs=1M conv=fsync (the same output bytes);
//   other: OTHER_PED06300 write-orders, when given (an earlier build, say),
//          whose file must be byte for byte the same.
// Every file the path writes is compared with the first one. It prints the
// medians of the wall time, the path's processor time and peak resident
// memory (from wait4), how far the wall times spread (quartiles, least and
// most), the ratio path / other of each turn, and the goals:
//   path / floor <= 2 on the full size;
//   full / tenth <= 12 for the path;
//   the path's peak memory <= 2 x (the two input files) + the peak of
//   `ped06300 --help`;
//   path / other <= 1 when another build is given.
// The exit code is 0 when all are met.
#include "common/order_file_names.h"
#include "import/order_components.h"
#include "import/pdb_dataset.h"
#include "import/pdb_writer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <getopt.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace ped;

namespace {

constexpr int kFullCount = 65535;
const char *const kName = "VENDEDOR01";

// --- generating the databases ---------------------------------------------

class TextMaker {
public:
    explicit TextMaker(unsigned seed) : m_rng(seed) {}
    // Letters, digits, blanks and the odd Windows-1252 accented letter, of a
    // length between 70% and 100% of `width`.
    std::string text(int width)
    {
        std::uniform_int_distribution<int> len(width * 7 / 10, width);
        std::string s(std::size_t(std::max(1, len(m_rng))), ' ');
        static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ ABCDEFGHIJ 0123456789 \xc3\xc9\xd3\xc7";
        std::uniform_int_distribution<int> pick(0, int(sizeof kChars) - 2);
        for (auto &c : s)
            c = kChars[pick(m_rng)];
        return s;
    }
    std::string digits(int count)
    {
        std::string s(std::size_t(count), '0');
        std::uniform_int_distribution<int> d(0, 9);
        for (auto &c : s)
            c = char('0' + d(m_rng));
        return s;
    }
    std::string decimal(int whole, int decimals)
    {
        return std::to_string(std::uniform_int_distribution<int>(0, whole)(m_rng)) + "." + digits(decimals);
    }
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

private:
    std::mt19937 m_rng;
};

std::string orderNumber(int i)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%010d", i + 1);
    return buf;
}

void generate(const fs::path &dir, int orders, int items)
{
    TextMaker m(20251209u + unsigned(orders));
    std::vector<PdbRow> rows;
    rows.reserve(std::size_t(orders));
    for (int i = 0; i < orders; ++i) {
        rows.push_back({std::string("1"), orderNumber(i), m.text(21), m.digits(14),
                        m.digits(2) + "." + m.digits(3) + "." + m.digits(3) + "/" + m.digits(4) + "-" + m.digits(2),
                        m.text(50), std::string("09/12/2025"),
                        i % 17 == 0 ? std::optional<Date>() : std::optional<Date>(Date{2025, 12, 10 + i % 18}),
                        m.text(30), m.text(200), m.text(200), m.digits(4), m.text(50), m.digits(5), m.text(30),
                        std::string("P"), m.digits(2), m.text(30)});
    }
    writePdbFile(dir / ped::kOrderDatabase, buildPdb("PEDIDO", pedidoPdbFields(), rows));
    rows.clear();
    rows.reserve(std::size_t(items));
    for (int k = 0; k < items; ++k) {
        // Each item goes to an order drawn at random: an order's items lie
        // scattered through the file, some orders have none.
        rows.push_back({std::string("1"), orderNumber(m.below(orders)), m.digits(10), m.digits(10), m.text(30),
                        m.decimal(999, 3), m.decimal(99999, 2), m.decimal(99, 2), std::string("CX"),
                        m.text(50)});
    }
    writePdbFile(dir / ped::kItemDatabase, buildPdb("ITEMPEDIDO", itemPedidoPdbFields(), rows));
}

// --- running and timing a child process --------------------------------

struct Run {
    double wallMs = 0;
    double cpuMs = 0;   // user + system
    double peakMb = 0;  // resident, in MiB
};

// Runs `argv` with stdout and stderr sent to /dev/null; fails the benchmark
// when the child does not exit with 0.
Run runChild(const std::vector<std::string> &argv)
{
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(2);
    }
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage u{};
    ::wait4(pid, &status, 0, &u);
    Run r;
    r.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    auto ms = [](const timeval &t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    r.cpuMs = ms(u.ru_utime) + ms(u.ru_stime);
    r.peakMb = double(u.ru_maxrss) / 1024.0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_orders: %s failed (status %d)\n", argv[0].c_str(), status);
        std::exit(2);
    }
    return r;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A child's peak memory counts what it had before exec, a copy of this
// process: so this process stays small. The databases are made by a child
// of their own, and files are compared a piece at a time.
void generateInChild(const fs::path &dir, int orders)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        generate(dir, orders, orders);
        _exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_orders: the databases could not be made in %s\n", dir.c_str());
        std::exit(2);
    }
}

bool sameBytes(const fs::path &a, const fs::path &b)
{
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    static char bx[1 << 16], by[1 << 16];
    while (x && y) {
        x.read(bx, sizeof bx);
        y.read(by, sizeof by);
        if (x.gcount() != y.gcount() || !std::equal(bx, bx + x.gcount(), by))
            return false;
    }
    return x.eof() && y.eof();
}

// The order file write-orders left in `dir` (its name holds today's date).
fs::path orderFileIn(const fs::path &dir)
{
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(std::string(kName) + "_PEDIDOS_", 0) == 0)
            return e.path();
    std::fprintf(stderr, "bench_orders: no order file in %s\n", dir.c_str());
    std::exit(2);
}

// Takes away what a run of write-orders leaves beside the databases: the
// day's file and the journal, which would otherwise make the next run find
// the batch written and write nothing.
void removeOrderFiles(const fs::path &dir)
{
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(std::string(kName) + "_PEDIDOS", 0) == 0)
            fs::remove(e.path());
}

struct Figures {
    std::vector<Run> path, floor, other;
    double inputMb = 0;
};

struct Options {
    fs::path folder;
    int runs = 15;
    int pauseMs = 3000;
    std::string other;
};

Figures measure(const fs::path &dir, int orders, const Options &o)
{
    generateInChild(dir, orders);
    Figures f;
    f.inputMb = double(fs::file_size(dir / ped::kOrderDatabase) + fs::file_size(dir / ped::kItemDatabase)) / (1 << 20);
    const std::vector<std::string> path = {PED06300_EXE, "write-orders", dir.string(), kName};
    std::vector<std::string> otherPath = path;
    otherPath[0] = o.other;

    // An order file left by an earlier bench would be appended to.
    removeOrderFiles(dir);
    // The first run's file is the one every later run must write again.
    runChild(path);
    const fs::path expected = dir / "expected.txt";
    fs::rename(orderFileIn(dir), expected);
    removeOrderFiles(dir);
    const fs::path out = dir / "floor.out";
    const std::vector<std::string> floor = {
        "/bin/sh", "-c",
        "cat '" + (dir / ped::kOrderDatabase).string() + "' '" + (dir / ped::kItemDatabase).string()
            + "' > /dev/null; dd if='" + expected.string() + "' of='" + out.string()
            + "' bs=1M conv=fsync status=none"};

    auto pause = [&] { std::this_thread::sleep_for(std::chrono::milliseconds(o.pauseMs)); };
    auto timed = [&](const std::vector<std::string> &argv, std::vector<Run> &into) {
        pause();
        into.push_back(runChild(argv));
        const fs::path written = orderFileIn(dir);
        if (!sameBytes(written, expected)) {
            std::fprintf(stderr, "bench_orders: %s wrote another file than the first run\n", argv[0].c_str());
            std::exit(2);
        }
        removeOrderFiles(dir);
    };
    for (int i = 0; i < o.runs; ++i) {
        timed(path, f.path);
        pause();
        f.floor.push_back(runChild(floor));
        fs::remove(out);
        if (!o.other.empty())
            timed(otherPath, f.other);
    }
    return f;
}

double medianOf(const std::vector<Run> &runs, double Run::*what)
{
    std::vector<double> v;
    for (const Run &r : runs)
        v.push_back(r.*what);
    return median(v);
}

// The value a quarter (q = 0.25) or three quarters of the way through the
// sorted runs, between the two nearest when it falls between them.
double quantile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    const double at = q * double(v.size() - 1);
    const std::size_t below = std::size_t(at);
    const std::size_t above = std::min(below + 1, v.size() - 1);
    return v[below] + (v[above] - v[below]) * (at - double(below));
}

// The median and, on a shared machine just as telling, how far the runs
// spread: the middle half of them (first to third quartile) and all of them.
void printSpread(const char *label, const std::vector<double> &v, int decimals)
{
    std::printf("  %-7s %8.*f  (middle half %.*f to %.*f, all %.*f to %.*f)\n", label, decimals, median(v),
                decimals, quantile(v, 0.25), decimals, quantile(v, 0.75), decimals,
                *std::min_element(v.begin(), v.end()), decimals, *std::max_element(v.begin(), v.end()));
}

void print(const char *label, const std::vector<Run> &runs)
{
    if (runs.empty())
        return;
    std::printf("  %-7s wall %7.1f ms   cpu %7.1f ms   peak %6.1f MiB\n", label, medianOf(runs, &Run::wallMs),
                medianOf(runs, &Run::cpuMs), medianOf(runs, &Run::peakMb));
}

std::vector<double> wallTimes(const std::vector<Run> &runs)
{
    std::vector<double> v;
    for (const Run &r : runs)
        v.push_back(r.wallMs);
    return v;
}

// The options of the header comment. Plain getopt rather than Qt's parser:
// this process is forked for every child, and a child's peak memory counts
// what it had before exec, so the bench links no more than it needs.
std::optional<Options> parseOptions(int argc, char **argv)
{
    static const option kLong[] = {{"runs", required_argument, nullptr, 'r'},
                                   {"pause-ms", required_argument, nullptr, 'p'},
                                   {"other", required_argument, nullptr, 'o'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
    Options o;
    auto number = [](const char *text, int min, int &into) {
        char *end = nullptr;
        const long v = std::strtol(text, &end, 10);
        if (*text == '\0' || *end != '\0' || v < min || v > 1000000)
            return false;
        into = int(v);
        return true;
    };
    for (int c; (c = ::getopt_long(argc, argv, "", kLong, nullptr)) != -1;) {
        bool ok = true;
        switch (c) {
        case 'r': ok = number(optarg, 1, o.runs); break;
        case 'p': ok = number(optarg, 0, o.pauseMs); break;
        case 'o': o.other = fs::absolute(optarg).string(); break;
        default: ok = false;
        }
        if (!ok)
            return std::nullopt;
    }
    if (argc - optind > 1)
        return std::nullopt;
    if (optind < argc)
        o.folder = argv[optind];
    return o;
}

} // namespace

int main(int argc, char **argv)
{
    const std::optional<Options> parsed = parseOptions(argc, argv);
    if (!parsed) {
        std::fprintf(stderr, "usage: bench_orders [--runs N] [--pause-ms MS] [--other PED06300] [FOLDER]\n");
        return 2;
    }
    Options o = *parsed;
    const bool ownFolder = o.folder.empty();
    if (ownFolder)
        o.folder = fs::temp_directory_path() / ("bench_orders." + std::to_string(::getpid()));
    const fs::path root = o.folder;
    const std::string &other = o.other;
    fs::create_directories(root / "full");
    fs::create_directories(root / "tenth");

    std::vector<double> helpPeak;
    for (int i = 0; i < o.runs; ++i)
        helpPeak.push_back(runChild({PED06300_EXE, "--help"}).peakMb);
    const Figures full = measure(root / "full", kFullCount, o);
    const Figures tenth = measure(root / "tenth", kFullCount / 10, o);

    std::printf("bench_orders: medians of %d runs, taken in turns, %d ms apart\n", o.runs, o.pauseMs);
    for (const auto &[name, f] : {std::pair<const char *, const Figures &>{"full size (65,535 orders and items)", full},
                                  {"one tenth", tenth}}) {
        std::printf("%s, %.1f MiB of databases:\n", name, f.inputMb);
        print("path", f.path);
        print("floor", f.floor);
        print("other", f.other);
        std::printf("  wall time of each run, ms:\n");
        printSpread("path", wallTimes(f.path), 1);
        printSpread("floor", wallTimes(f.floor), 1);
        if (!f.other.empty()) {
            printSpread("other", wallTimes(f.other), 1);
            // Each path run beside the other run of the same turn: a slow
            // spell of the machine then weighs on both sides of a ratio.
            std::vector<double> ratios;
            for (std::size_t k = 0; k < f.path.size() && k < f.other.size(); ++k)
                ratios.push_back(f.path[k].wallMs / f.other[k].wallMs);
            std::printf("  path / other, run by run in each turn:\n");
            printSpread("ratio", ratios, 3);
        }
    }
    const double ratio = medianOf(full.path, &Run::wallMs) / medianOf(full.floor, &Run::wallMs);
    const double growth = medianOf(full.path, &Run::wallMs) / medianOf(tenth.path, &Run::wallMs);
    const double peakLimit = 2 * full.inputMb + median(helpPeak);
    const double peak = medianOf(full.path, &Run::peakMb);
    bool met = ratio <= 2 && growth <= 12 && peak <= peakLimit;
    std::printf("goals:\n");
    std::printf("  path / floor, full size      %5.2f  (<= 2)\n", ratio);
    std::printf("  full / tenth, path           %5.2f  (<= 12)\n", growth);
    std::printf("  peak memory, full size       %5.1f MiB  (<= %.1f: 2 x %.1f + %.1f of --help)\n", peak, peakLimit,
                full.inputMb, median(helpPeak));
    if (!other.empty()) {
        const double versus = medianOf(full.path, &Run::wallMs) / medianOf(full.other, &Run::wallMs);
        std::printf("  path / other, full size      %5.2f  (<= 1)\n", versus);
        met = met && versus <= 1;
    }
    std::printf("%s\n", met ? "all goals met" : "a goal was missed");
    if (ownFolder)
        fs::remove_all(root);
    return met ? 0 : 1;
}
