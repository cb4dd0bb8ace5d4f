// bench_orders: how long the import's data path takes on the largest
// databases a handheld can hand over, beside what merely moving the same
// bytes costs on this machine.
//
// Build and run (not part of the test suite):
//   cmake --build BUILD --target bench_orders
//   BUILD/bench/bench_orders [FOLDER] [RUNS]
// FOLDER (default: a new folder under the system's temporary folder, removed
// afterwards) must lie on the disk the import folder would use: the floor
// and the path both sync their output. RUNS defaults to 7.
//
// For each size (65,535 orders and 65,535 items, then one tenth of that) it
// writes PEDIDO.pdb and ITEMPEDIDO.pdb with realistic, nearly full text and
// items of an order scattered through the file, then runs a child process
// of itself that measures, as medians of RUNS runs:
//   path:   both table loads plus the order file, written and synced,
//           each of the three also on its own line;
//   floors: reading the two files, then writing and syncing as many bytes
//           as the order file holds; once streamed through one buffer
//           (the raw floor), once holding both files whole in memory;
// and the child's peak resident memory above its own starting point. Beside
// the wall clock each figure has its processor time, the system's share of
// it (the kernel copying bytes and clearing the fresh pages the step takes)
// and its page faults.
// It prints the figures and the goals: path/floor <= 3, full/tenth <= 12,
// peak below 2 x (input + output bytes); the exit code is 0 when the raw
// floor's goals are met.
#include "import/client_dataset.h"
#include "import/order_file.h"
#include "import/pdb_dataset.h"
#include "import/pdb_writer.h"
#include "import/read_file.h"
#include "import/relaciona.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace ped;

namespace {

constexpr int kFullCount = 65535;
const Date kToday{2025, 12, 9};
const char *const kName = "VENDEDOR01";

// --- generating the databases ---------------------------------------------

class TextMaker {
public:
    explicit TextMaker(unsigned seed) : rng_(seed) {}
    // Letters, digits, blanks and the odd Windows-1252 accented letter, of a
    // length between 70% and 100% of `width`.
    std::string text(int width)
    {
        std::uniform_int_distribution<int> len(width * 7 / 10, width);
        std::string s(std::size_t(std::max(1, len(rng_))), ' ');
        static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ ABCDEFGHIJ 0123456789 \xc3\xc9\xd3\xc7";
        std::uniform_int_distribution<int> pick(0, int(sizeof kChars) - 2);
        for (auto &c : s)
            c = kChars[pick(rng_)];
        return s;
    }
    std::string digits(int count)
    {
        std::string s(std::size_t(count), '0');
        std::uniform_int_distribution<int> d(0, 9);
        for (auto &c : s)
            c = char('0' + d(rng_));
        return s;
    }
    std::string decimal(int whole, int decimals)
    {
        return std::to_string(std::uniform_int_distribution<int>(0, whole)(rng_)) + "." + digits(decimals);
    }
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

private:
    std::mt19937 rng_;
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
    writePdbFile(dir / "PEDIDO.pdb", buildPdb("PEDIDO", pedidoPdbFields(), rows));
    rows.clear();
    rows.reserve(std::size_t(items));
    for (int k = 0; k < items; ++k) {
        // Each item goes to an order drawn at random: an order's items lie
        // scattered through the file, some orders have none.
        rows.push_back({std::string("1"), orderNumber(m.below(orders)), m.digits(10), m.digits(10), m.text(30),
                        m.decimal(999, 3), m.decimal(99999, 2), m.decimal(99, 2), std::string("CX"),
                        m.text(50)});
    }
    writePdbFile(dir / "ITEMPEDIDO.pdb", buildPdb("ITEMPEDIDO", itemPedidoPdbFields(), rows));
}

// --- measuring (in the child) ---------------------------------------------

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Processor time (user + system) and minor page faults so far. On a shared
// or virtual machine the wall clock also counts waiting for a processor;
// these show what the work itself cost. The system's share is told apart:
// it is mostly the kernel copying file bytes and clearing fresh pages, which
// on a virtual machine can cost more than the work on the data itself.
struct Usage {
    double cpuMs = 0;
    double sysMs = 0;
    long faults = 0;
};

Usage usage()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    auto ms = [](const timeval &t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    return {ms(u.ru_utime) + ms(u.ru_stime), ms(u.ru_stime), u.ru_minflt};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

long statusKb(const char *key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t len = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, len, key) == 0)
            return std::atol(line.c_str() + len);
    return -1;
}

// Reads a whole file through `buffer`, folding its bytes into a checksum so
// that the reading cannot be left out.
std::uint64_t readThrough(const fs::path &p, std::vector<char> &buffer)
{
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot read " + p.string());
    std::uint64_t sum = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; i += 64)
            sum += std::uint8_t(buffer[std::size_t(i)]);
    }
    ::close(fd);
    return sum;
}

// Reads a whole file into memory of its own, as a reader that keeps the
// file's bytes does.
std::string readWhole(const fs::path &p)
{
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot read " + p.string());
    std::string bytes(fs::file_size(p), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    ::close(fd);
    return bytes;
}

void writeAndSync(const fs::path &out, std::vector<char> &buffer, std::size_t bytes)
{
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        throw std::runtime_error("cannot write " + out.string());
    while (bytes) {
        const std::size_t n = std::min(bytes, buffer.size());
        if (::write(fd, buffer.data(), n) != ssize_t(n))
            throw std::runtime_error("write failed");
        bytes -= n;
    }
    ::fsync(fd);
    ::close(fd);
}

// The raw floor: read both inputs through one buffer, write the output's
// number of bytes and sync them. It keeps nothing, so it pays no page
// faults for holding the data.
void floorStreamed(const fs::path &dir, const fs::path &out, std::size_t outputBytes)
{
    std::vector<char> buffer(1 << 20);
    const std::uint64_t sum = readThrough(dir / "PEDIDO.pdb", buffer) + readThrough(dir / "ITEMPEDIDO.pdb", buffer);
    std::memset(buffer.data(), int(sum & 0x3F) | ' ', buffer.size());
    writeAndSync(out, buffer, outputBytes);
}

// The same with both inputs held whole in memory, as any reader that keeps
// a database's bytes must: on a machine where fresh pages are dear this is
// the fairer measure of the load's share.
void floorInMemory(const fs::path &dir, const fs::path &out, std::size_t outputBytes)
{
    const std::string a = readWhole(dir / "PEDIDO.pdb");
    const std::string b = readWhole(dir / "ITEMPEDIDO.pdb");
    std::vector<char> buffer(1 << 20);
    for (std::size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = char(a[i % a.size()] ^ b[i % b.size()]);
    writeAndSync(out, buffer, outputBytes);
}

// One step of the path: wall clock, processor time, its system share and
// the page faults it took.
struct Step {
    double ms = 0, cpu = 0, sys = 0, pf = 0;
};

template <typename F>
Step step(F &&work)
{
    const Usage u0 = usage();
    const auto t0 = Clock::now();
    work();
    const double ms = msSince(t0);
    const Usage u1 = usage();
    return {ms, u1.cpuMs - u0.cpuMs, u1.sysMs - u0.sysMs, double(u1.faults - u0.faults)};
}

struct PathTimes {
    Step orders, items, file;
    std::string written;
};

PathTimes pathRun(const fs::path &dir, const fs::path &outDir)
{
    TClientDataSet cdsPedido("cdsPedido", pedidoTableFields());
    TClientDataSet cdsItemPedido("cdsItemPedido", itemPedidoTableFields());
    TPDBDataSet pdsPedido("PEDIDO.pdb", "PEDIDO", pedidoPdbFields());
    TPDBDataSet pdsItemPedido("ITEMPEDIDO.PDB", "ITEMPEDIDO", itemPedidoPdbFields());
    PathTimes t;
    std::string e1, e2;
    t.orders = step([&] { e1 = Relaciona_PDB_Componente(cdsPedido, pdsPedido, dir.string()); });
    t.items = step([&] { e2 = Relaciona_PDB_Componente(cdsItemPedido, pdsItemPedido, dir.string()); });
    if (!cdsPedido.Active() || !cdsItemPedido.Active())
        throw std::runtime_error("load failed: " + e1 + e2);
    t.file = step([&] {
        t.written = Gera_Arquivo_Pedidos(outDir.string(), kName, kToday, "dd/MM/yyyy", cdsPedido, cdsItemPedido);
    });
    return t;
}

// Named samples, one per run; the child prints their medians as
// "name value" lines for the parent.
struct Samples {
    std::vector<std::pair<std::string, std::vector<double>>> series;
    void add(const std::string &name, double value)
    {
        for (auto &[n, v] : series)
            if (n == name) {
                v.push_back(value);
                return;
            }
        series.push_back({name, {value}});
    }
};

void add(Samples &s, const std::string &name, const Step &t)
{
    s.add(name + "_ms", t.ms);
    s.add(name + "_cpu", t.cpu);
    s.add(name + "_sys", t.sys);
    s.add(name + "_pf", t.pf);
}

template <typename F>
void timed(Samples &s, const std::string &name, F &&work)
{
    add(s, name, step(work));
}

int measure(const fs::path &dir, int runs)
{
    const long baseKb = statusKb("VmHWM:");
    const fs::path outDir = dir / "out";
    auto freshOut = [&] {
        fs::remove_all(outDir);
        fs::create_directories(outDir);
    };
    // One path run first: it tells the floors how many bytes to write, and
    // the peak memory is the path's alone.
    freshOut();
    const std::uintmax_t outputBytes = fs::file_size(pathRun(dir, outDir).written);
    const long peakKb = statusKb("VmHWM:");

    Samples s;
    for (int r = 0; r < runs; ++r) {
        // The floors run beside each path run, so all three meet the
        // machine in the same state (page cache, memory, disk queue).
        freshOut();
        timed(s, "path", [&] {
            const PathTimes t = pathRun(dir, outDir);
            add(s, "orders", t.orders);
            add(s, "items", t.items);
            add(s, "file", t.file);
        });
        // The reader's thread alone: both files read whole into the memory
        // the loads keep them in (in the loads, this overlaps the decoding).
        timed(s, "reader", [&] {
            for (const char *name : {"PEDIDO.pdb", "ITEMPEDIDO.pdb"}) {
                std::string error;
                const auto load = FileLoad::open(dir / name, error);
                if (!load || !load->ensure(load->size(), error))
                    throw std::runtime_error("cannot read " + (dir / name).string() + ": " + error);
            }
        });
        freshOut();
        timed(s, "floor", [&] { floorStreamed(dir, outDir / "floor.txt", outputBytes); });
        freshOut();
        timed(s, "floormem", [&] { floorInMemory(dir, outDir / "floor.txt", outputBytes); });
    }
    fs::remove_all(outDir);
    for (const auto &[name, values] : s.series)
        std::printf("%s %.3f\n", name.c_str(), median(values));
    std::printf("peak %ld\n", (peakKb - baseKb) * 1024);
    std::printf("input %ju\n", fs::file_size(dir / "PEDIDO.pdb") + fs::file_size(dir / "ITEMPEDIDO.pdb"));
    std::printf("output %ju\n", outputBytes);
    return 0;
}

// --- the parent --------------------------------------------------------------

struct Figures {
    int count = 0;
    std::vector<std::pair<std::string, double>> values;
    double operator[](const std::string &name) const
    {
        for (const auto &[n, v] : values)
            if (n == name)
                return v;
        throw std::runtime_error("no figure " + name);
    }
};

Figures runChild(const fs::path &self, const fs::path &dir, int runs)
{
    const std::string cmd = "'" + self.string() + "' --measure '" + dir.string() + "' " + std::to_string(runs);
    FILE *p = ::popen(cmd.c_str(), "r");
    if (!p)
        throw std::runtime_error("cannot start " + cmd);
    Figures f;
    char name[64];
    double value;
    while (std::fscanf(p, "%63s %lf", name, &value) == 2)
        f.values.push_back({name, value});
    if (::pclose(p) != 0 || f.values.empty())
        throw std::runtime_error("measuring failed in " + dir.string());
    return f;
}

double mb(double bytes) { return bytes / (1024.0 * 1024.0); }

} // namespace

int main(int argc, char **argv)
{
    try {
        if (argc == 4 && std::strcmp(argv[1], "--measure") == 0)
            return measure(argv[2], std::atoi(argv[3]));

        bool ownFolder = argc < 2;
        fs::path root = ownFolder ? fs::temp_directory_path() / ("bench_orders." + std::to_string(::getpid()))
                                  : fs::path(argv[1]);
        const int runs = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 7;
        const fs::path self = fs::read_symlink("/proc/self/exe");

        std::vector<Figures> sizes;
        for (int count : {kFullCount, kFullCount / 10}) {
            const fs::path dir = root / std::to_string(count);
            fs::create_directories(dir);
            generate(dir, count, count);
            Figures f = runChild(self, dir, runs);
            f.count = count;
            sizes.push_back(f);
        }
        if (ownFolder)
            fs::remove_all(root);

        std::printf("bench_orders: medians of %d runs (ms wall clock; cpu = user + system ms, sys = its system\n"
                    "share; pf = minor page faults)\n",
                    runs);
        for (const Figures &f : sizes) {
            std::printf("\n%d orders, %d items: input %.1f MB, output %.1f MB\n", f.count, f.count, mb(f["input"]),
                        mb(f["output"]));
            auto row = [&](const char *label, const std::string &name, const std::string &note) {
                std::printf("  %-17s %8.1f ms %8.1f cpu %7.1f sys %7.0f pf   %s\n", label, f[name + "_ms"],
                            f[name + "_cpu"], f[name + "_sys"], f[name + "_pf"], note.c_str());
            };
            char ratio[64];
            row("path", "path", "");
            row("- orders load", "orders", "");
            row("- items load", "items", "");
            row("- order file", "file", "");
            row("reading the files", "reader", "(overlaps the loads)");
            std::snprintf(ratio, sizeof ratio, "path/floor %.2f", f["path_ms"] / f["floor_ms"]);
            row("floor, streamed", "floor", ratio);
            std::snprintf(ratio, sizeof ratio, "path/floor %.2f", f["path_ms"] / f["floormem_ms"]);
            row("floor, in memory", "floormem", ratio);
            std::printf("  peak memory       %8.1f MB (2 x (input + output) = %.1f MB)\n", mb(f["peak"]),
                        mb(2.0 * (f["input"] + f["output"])));
        }
        const Figures &full = sizes[0];
        const Figures &tenth = sizes[1];
        const double ratio = full["path_ms"] / full["floor_ms"];
        const double ratioMem = full["path_ms"] / full["floormem_ms"];
        const double scale = full["path_ms"] / tenth["path_ms"];
        const double allowed = 2.0 * (full["input"] + full["output"]);
        const bool memOk = full["peak"] < allowed && tenth["peak"] < 2.0 * (tenth["input"] + tenth["output"]);
        std::printf("\ngoals at full size:\n");
        std::printf("  path / streamed floor   %6.2f (<= 3) %s\n", ratio, ratio <= 3 ? "ok" : "MISSED");
        std::printf("  path / in-memory floor  %6.2f (<= 3) %s\n", ratioMem, ratioMem <= 3 ? "ok" : "MISSED");
        std::printf("  full / tenth            %6.2f (<= 12) %s   (cpu %.2f)\n", scale, scale <= 12 ? "ok" : "MISSED",
                    full["path_cpu"] / tenth["path_cpu"]);
        std::printf("  peak memory             %6.1f MB of %.1f MB %s\n", mb(full["peak"]), mb(allowed),
                    memOk ? "ok" : "MISSED");
        return ratio <= 3 && scale <= 12 && memOk ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_orders: %s\n", e.what());
        return 2;
    }
}
