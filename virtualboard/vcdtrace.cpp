#include "vcdtrace.h"

#include "clock.h"

#include <algorithm>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <ctime>

namespace vboard {

namespace {

// Wires 0..11: the connector's D0..D7, C0..C3; 12..23: the chip's A0, A1, CS,
// WR, DB0..DB7. Their codes are the printable characters from '!' on.
constexpr int Wires = 24;
const char *const Names[Wires] = {"D0",  "D1",  "D2",  "D3",  "D4",  "D5",  "D6",  "D7",
                                  "C0",  "C1",  "C2",  "C3",  "A0",  "A1",  "CS",  "WR",
                                  "DB0", "DB1", "DB2", "DB3", "DB4", "DB5", "DB6", "DB7"};
constexpr uint8_t ControlInversion = 0x0B;

// "#<time>" on a line of its own.
void stamp(std::string &text, int64_t timeNs)
{
    text += '#';
    text += std::to_string(timeNs);
    text += '\n';
}

char code(int wire)
{
    return static_cast<char>('!' + wire);
}

// The level of every wire, from the data byte and the control register as written.
void levelsOf(int data, int control, int (&levels)[Wires])
{
    const int lines = control < 0 ? -1 : (control ^ ControlInversion) & 0x0F;
    for (int bit = 0; bit < 8; ++bit)
        levels[bit] = data < 0 ? -1 : (data >> bit) & 1;
    for (int bit = 0; bit < 4; ++bit)
        levels[8 + bit] = lines < 0 ? -1 : (lines >> bit) & 1;
    for (int bit = 0; bit < 4; ++bit)
        levels[12 + bit] = levels[bit]; // A0, A1, CS, WR are D0..D3
    for (int bit = 0; bit < 4; ++bit)
        levels[16 + bit] = levels[8 + bit]; // DB0..DB3 are C0..C3
    for (int bit = 4; bit < 8; ++bit)
        levels[16 + bit] = levels[bit]; // DB4..DB7 are D4..D7
}

} // namespace

VcdTrace::VcdTrace(std::string path, std::string portComment, int64_t startNs, uint64_t limitBytes)
    : m_path(std::move(path))
    , m_comment(std::move(portComment))
    , m_startNs(startNs)
    , m_limit(limitBytes)
{
    for (int &level : m_levels)
        level = -1;
}

VcdTrace::~VcdTrace()
{
    close();
}

std::optional<uint64_t> VcdTrace::parseSize(const std::string &text)
{
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
        ++digits;
    if (digits == 0 || digits > 15)
        return std::nullopt;
    uint64_t size = std::stoull(text.substr(0, digits));
    std::string unit = text.substr(digits);
    for (char &c : unit)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    int shift = 0;
    if (unit == "" || unit == "B")
        shift = 0;
    else if (unit == "K" || unit == "KB" || unit == "KIB")
        shift = 10;
    else if (unit == "M" || unit == "MB" || unit == "MIB")
        shift = 20;
    else if (unit == "G" || unit == "GB" || unit == "GIB")
        shift = 30;
    else
        return std::nullopt;
    if (size == 0 || size > (UINT64_MAX >> shift))
        return std::nullopt;
    return size << shift;
}

bool VcdTrace::open(std::string &why)
{
    m_file = std::fopen(m_path.c_str(), "w");
    if (!m_file) {
        why = m_path + ": " + std::strerror(errno);
        return false;
    }
    // Every put is whole changes and goes out at once, so that a write that
    // fails is known at that put, and the file can be cut back to the last
    // whole one.
    std::setvbuf(m_file, nullptr, _IONBF, 0);
    const std::time_t now = std::time(nullptr);
    char date[64];
    std::strftime(date, sizeof date, "%a %b %d %H:%M:%S %Y", std::localtime(&now));
    std::string header = std::string("$date\n   ") + date + "\n$end\n" +
                         "$version\n   7segment-board " SEVENSEG_VERSION "\n$end\n" +
                         "$comment\n   " + m_comment + "\n$end\n" + "$timescale 1 ns $end\n";
    header += "$scope module port $end\n";
    for (int w = 0; w < 12; ++w)
        header += std::string("$var wire 1 ") + code(w) + " " + Names[w] + " $end\n";
    header += "$upscope $end\n$scope module board $end\n";
    for (int w = 12; w < Wires; ++w)
        header += std::string("$var wire 1 ") + code(w) + " " + Names[w] + " $end\n";
    header += "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
    for (int w = 0; w < Wires; ++w)
        header += std::string("x") + code(w) + "\n";
    header += "$end\n";
    put(header);
    m_lastNs = 0;
    m_thread = std::thread([this] { run(); });
    return true;
}

void VcdTrace::record(unsigned offset, uint8_t value, int64_t timeNs)
{
    std::lock_guard lock(m_mutex);
    if (!m_stopping)
        m_pending.push_back({timeNs, static_cast<uint8_t>(offset), value});
}

void VcdTrace::run()
{
    std::vector<Change> batch;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait_for(lock, std::chrono::milliseconds(50),
                            [&] { return m_stopping || m_pending.size() > 65536; });
            batch.swap(m_pending);
            if (batch.empty() && m_stopping)
                return;
        }
        write(batch);
        batch.clear();
    }
}

void VcdTrace::put(const std::string &text)
{
    if (!m_file || m_failed || text.empty())
        return;
    if (std::fwrite(text.data(), 1, text.size(), m_file) == text.size()) {
        m_written += text.size();
        return;
    }
    fail(errno);
}

void VcdTrace::fail(int error)
{
    m_failed = true;
    m_full = true; // nothing more is formatted
    // A write cut short leaves half a line: the file ends at the last whole put.
    if (m_file) {
        std::fflush(m_file);
        (void)!::ftruncate(::fileno(m_file), static_cast<off_t>(m_written));
    }
    std::fprintf(stderr,
                 "7segment-board: cannot write the trace %s: %s; the trace stops there, with "
                 "the %llu bytes written before, up to the last whole change\n",
                 m_path.c_str(), std::strerror(error), static_cast<unsigned long long>(m_written));
}

void VcdTrace::write(const std::vector<Change> &changes)
{
    // Room kept for the closing time stamp.
    constexpr uint64_t Reserve = 32;
    std::string text;
    for (const Change &c : changes) {
        if (m_full)
            return;
        if (c.offset == 0)
            m_data = c.value;
        else if (c.offset == 2)
            m_control = c.value & 0x0F;
        else
            continue;
        int levels[Wires];
        levelsOf(m_data, m_control, levels);
        // Nothing before the trace's start, nor before the last time written.
        const int64_t t = std::max({c.timeNs - m_startNs, m_lastNs, int64_t(0)});
        const std::size_t before = text.size();
        const int64_t lastBefore = m_lastNs;
        int changed[Wires];
        int count = 0;
        for (int w = 0; w < Wires; ++w)
            if (levels[w] != m_levels[w])
                changed[count++] = w;
        if (count == 0)
            continue;
        if (t != m_lastNs) {
            stamp(text, t);
            m_lastNs = t;
        }
        for (int i = 0; i < count; ++i) {
            const int w = changed[i];
            text += static_cast<char>(levels[w] < 0 ? 'x' : '0' + levels[w]);
            text += code(w);
            text += '\n';
        }
        if (m_written + text.size() + Reserve > m_limit) {
            // This change no longer fits: the trace ends before it.
            text.resize(before);
            m_lastNs = lastBefore;
            put(text);
            std::string end;
            stamp(end, m_lastNs + 1000);
            put(end);
            m_full = true;
            std::fprintf(stderr,
                         "7segment-board: trace %s reached its limit of %llu bytes at %.6f s; "
                         "it is closed there\n",
                         m_path.c_str(), static_cast<unsigned long long>(m_limit),
                         double(m_lastNs) / 1e9);
            return;
        }
        for (int i = 0; i < count; ++i)
            m_levels[changed[i]] = levels[changed[i]];
        if (text.size() >= 65536) {
            put(text);
            text.clear();
        }
    }
    put(text);
}

void VcdTrace::close()
{
    if (!m_file)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    // The end: when the board stopped, and at least a microsecond after the
    // last change, so that a reader sampling the trace sees that change.
    if (!m_full) {
        std::string end;
        stamp(end, std::max(m_lastNs + 1000, rt::monotonicNs() - m_startNs));
        put(end);
    }
    const int closed = std::fclose(m_file);
    m_file = nullptr;
    if (closed != 0 && !m_failed)
        fail(errno);
}

} // namespace vboard
