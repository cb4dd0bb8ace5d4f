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
//   path:  both table loads plus the order file, written and synced;
//   floor: reading the two files whole plus writing and syncing as many
//          bytes as the order file holds;
// and the child's peak resident memory above its own starting point.
// It prints the figures and the three goals: path/floor <= 3, full/tenth
// <= 12, peak below 2 x (input + output bytes).
#include "import/client_dataset.h"
#include "import/order_file.h"
#include "import/pdb_dataset.h"
#include "import/pdb_writer.h"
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
// these show what the work itself cost.
struct Usage {
    double cpuMs = 0;
    long faults = 0;
};

Usage usage()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    auto ms = [](const timeval &t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    return {ms(u.ru_utime) + ms(u.ru_stime), u.ru_minflt};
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

std::string slurp(const fs::path &p)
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

// The least any implementation must do: read both inputs, write and sync
// the output's bytes.
void floorRun(const fs::path &dir, const fs::path &out, std::size_t outputBytes)
{
    const std::string a = slurp(dir / "PEDIDO.pdb");
    const std::string b = slurp(dir / "ITEMPEDIDO.pdb");
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        throw std::runtime_error("cannot write " + out.string());
    // Output made of the input's bytes so the reads are not optimised away.
    std::string chunk(1 << 20, '\0');
    for (std::size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = a[i % a.size()] ^ b[i % b.size()];
    std::size_t left = outputBytes;
    while (left) {
        const std::size_t n = std::min(left, chunk.size());
        if (::write(fd, chunk.data(), n) != ssize_t(n))
            throw std::runtime_error("write failed");
        left -= n;
    }
    ::fsync(fd);
    ::close(fd);
}

std::string pathRun(const fs::path &dir, const fs::path &outDir)
{
    TClientDataSet cdsPedido("cdsPedido", pedidoTableFields());
    TClientDataSet cdsItemPedido("cdsItemPedido", itemPedidoTableFields());
    TPDBDataSet pdsPedido("PEDIDO.pdb", "PEDIDO", pedidoPdbFields());
    TPDBDataSet pdsItemPedido("ITEMPEDIDO.PDB", "ITEMPEDIDO", itemPedidoPdbFields());
    const std::string e1 = Relaciona_PDB_Componente(cdsPedido, pdsPedido, dir.string());
    const std::string e2 = Relaciona_PDB_Componente(cdsItemPedido, pdsItemPedido, dir.string());
    if (!cdsPedido.Active() || !cdsItemPedido.Active())
        throw std::runtime_error("load failed: " + e1 + e2);
    return Gera_Arquivo_Pedidos(outDir.string(), kName, kToday, "dd/MM/yyyy", cdsPedido, cdsItemPedido);
}

int measure(const fs::path &dir, int runs)
{
    const long baseKb = statusKb("VmHWM:");
    const fs::path outDir = dir / "out";
    std::vector<double> path, floor, pathCpu, floorCpu, pathFaults, floorFaults;
    std::uintmax_t outputBytes = 0;
    long peakKb = baseKb;
    // One path run first: it tells the floor how many bytes to write, and
    // the peak memory is the path's alone.
    for (int r = -1; r < runs; ++r) {
        fs::remove_all(outDir);
        fs::create_directories(outDir);
        Usage u0 = usage();
        auto t0 = Clock::now();
        const std::string file = pathRun(dir, outDir);
        const double ms = msSince(t0);
        Usage u1 = usage();
        outputBytes = fs::file_size(file);
        if (r < 0) {
            peakKb = statusKb("VmHWM:");
            continue;
        }
        path.push_back(ms);
        pathCpu.push_back(u1.cpuMs - u0.cpuMs);
        pathFaults.push_back(double(u1.faults - u0.faults));
        // The floor runs beside each path run, so both meet the machine in
        // the same state (page cache, memory, disk queue).
        fs::remove_all(outDir);
        fs::create_directories(outDir);
        u0 = usage();
        t0 = Clock::now();
        floorRun(dir, outDir / "floor.txt", outputBytes);
        floor.push_back(msSince(t0));
        u1 = usage();
        floorCpu.push_back(u1.cpuMs - u0.cpuMs);
        floorFaults.push_back(double(u1.faults - u0.faults));
    }
    fs::remove_all(outDir);
    const std::uintmax_t input = fs::file_size(dir / "PEDIDO.pdb") + fs::file_size(dir / "ITEMPEDIDO.pdb");
    std::printf("%.3f %.3f %.3f %.3f %.0f %.0f %ld %ju %ju\n", median(path), median(floor), median(pathCpu),
                median(floorCpu), median(pathFaults), median(floorFaults), (peakKb - baseKb) * 1024, input,
                outputBytes);
    return 0;
}

// --- the parent --------------------------------------------------------------

struct Figures {
    int count = 0;
    double pathMs = 0, floorMs = 0, pathCpuMs = 0, floorCpuMs = 0, pathFaults = 0, floorFaults = 0;
    long long peakBytes = 0;
    unsigned long long input = 0, output = 0;
};

Figures runChild(const fs::path &self, const fs::path &dir, int runs)
{
    const std::string cmd = "'" + self.string() + "' --measure '" + dir.string() + "' " + std::to_string(runs);
    FILE *p = ::popen(cmd.c_str(), "r");
    if (!p)
        throw std::runtime_error("cannot start " + cmd);
    Figures f;
    const int n = std::fscanf(p, "%lf %lf %lf %lf %lf %lf %lld %llu %llu", &f.pathMs, &f.floorMs, &f.pathCpuMs,
                              &f.floorCpuMs, &f.pathFaults, &f.floorFaults, &f.peakBytes, &f.input, &f.output);
    if (::pclose(p) != 0 || n != 9)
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

        std::printf("bench_orders: %d runs per figure, medians, in %s\n\n", runs, root.c_str());
        std::printf("%8s %9s %9s %6s %9s %9s %6s %8s %8s %8s %8s %8s %10s\n", "orders", "path ms", "floor ms",
                    "ratio", "path cpu", "floor cpu", "ratio", "path pf", "floor pf", "in MB", "out MB", "peak MB",
                    "2x(in+out)");
        for (const Figures &f : sizes)
            std::printf("%8d %9.1f %9.1f %6.2f %9.1f %9.1f %6.2f %8.0f %8.0f %8.1f %8.1f %8.1f %10.1f\n", f.count,
                        f.pathMs, f.floorMs, f.pathMs / f.floorMs, f.pathCpuMs, f.floorCpuMs,
                        f.pathCpuMs / f.floorCpuMs, f.pathFaults, f.floorFaults, mb(double(f.input)),
                        mb(double(f.output)), mb(double(f.peakBytes)), mb(2.0 * double(f.input + f.output)));
        std::printf("(ms: wall-clock medians; cpu: user + system ms; pf: minor page faults)\n");
        const Figures &full = sizes[0];
        const Figures &tenth = sizes[1];
        const double floorRatio = full.pathMs / full.floorMs;
        const double scale = full.pathMs / tenth.pathMs;
        std::printf("\nprocessor time: path/floor %.2f, full/tenth %.2f\n", full.pathCpuMs / full.floorCpuMs,
                    full.pathCpuMs / tenth.pathCpuMs);
        const bool memOk = double(full.peakBytes) < 2.0 * double(full.input + full.output);
        std::printf("path/floor at full size: %.2f (goal <= 3) %s\n", floorRatio, floorRatio <= 3 ? "ok" : "MISSED");
        std::printf("full/tenth:              %.2f (goal <= 12) %s\n", scale, scale <= 12 ? "ok" : "MISSED");
        std::printf("peak memory at full size: %.1f MB of %.1f MB allowed %s\n", mb(double(full.peakBytes)),
                    mb(2.0 * double(full.input + full.output)), memOk ? "ok" : "MISSED");
        return floorRatio <= 3 && scale <= 12 && memOk ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_orders: %s\n", e.what());
        return 2;
    }
}
