// Writes a large, reproducible input for the benchmarks: the same kind, line
// end and seed always give the same bytes.
//
//   skewed    10.1 million short words, about 774,000 of them distinct, a
//             few very frequent and a long tail (Zipf's law)
//   distinct  4 million log lines of 30 to 90 bytes, all different
//   repeats   6 million log lines of 20 to 60 bytes, half of them repeating
//             an earlier line chosen at random
//   beyond    40 million log lines of 40 to 110 bytes (3 GB with CR LF):
//             every fourth repeats an earlier line chosen at random, so 30
//             million are distinct, far more than fit a 512 MiB memory limit
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// SplitMix64: tiny, fast and the same everywhere, unlike the standard
// library's distributions.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
        return z ^ (z >> 31);
    }
    std::uint64_t Below(std::uint64_t n) { return Next() % n; }              // the bias is far too small to matter here
    double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }  // in [0, 1)
    bool Chance(double p) { return Unit() < p; }

private:
    std::uint64_t state_;
};

class Writer {
public:
    Writer(const std::string& path, std::string eol) : file_(std::fopen(path.c_str(), "wb")), eol_(std::move(eol)) {
        if (file_ == nullptr) throw std::runtime_error("cannot create " + path);
        std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
    }
    ~Writer() { std::fclose(file_); }
    void Line(const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), file_);
        std::fwrite(eol_.data(), 1, eol_.size(), file_);
    }
    void Finish() {
        if (std::fflush(file_) != 0 || std::ferror(file_)) throw std::runtime_error("write failed");
    }

private:
    std::FILE* file_;
    std::string eol_;
};

std::string Word(Random& random, std::size_t length) {
    std::string word(length, 'a');
    for (char& c : word) c = static_cast<char>('a' + random.Below(26));
    return word;
}

// Words drawn with a probability in proportion to 1 / rank (Zipf's law), from
// a vocabulary sized so that about 774,000 different words turn up.
void Skewed(Random& random, Writer& out) {
    constexpr std::uint64_t kLines = 10'100'000;
    constexpr std::size_t kVocabulary = 1'017'000;
    std::vector<std::string> words;
    std::unordered_set<std::string> seen;
    while (words.size() < kVocabulary) {
        std::string word = Word(random, 5 + random.Below(5) + (random.Below(5) == 0));
        if (seen.insert(word).second) words.push_back(std::move(word));
    }
    std::vector<double> cumulative(kVocabulary);
    double sum = 0;
    for (std::size_t rank = 0; rank < kVocabulary; ++rank)
        cumulative[rank] = sum += 1.0 / static_cast<double>(rank + 1);
    for (std::uint64_t line = 0; line < kLines; ++line) {
        const double pick = random.Unit() * sum;
        const auto rank = std::upper_bound(cumulative.begin(), cumulative.end(), pick) - cumulative.begin();
        out.Line(words[std::min<std::size_t>(static_cast<std::size_t>(rank), kVocabulary - 1)]);
    }
}

// A log line of exactly `length` bytes (at least 30) whose time stamp, which
// rises with every call, makes it unique.
class LogLines {
public:
    std::string Next(Random& random, std::size_t length) {
        millis_ += 1 + random.Below(40);
        const std::time_t seconds = static_cast<std::time_t>(millis_ / 1000);
        std::tm utc{};
        gmtime_r(&seconds, &utc);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &utc);
        static const char* const kLevels[] = {"INFO", "WARN", "DEBUG", "ERROR"};
        static const char* const kWords[] = {"request", "served",   "user",   "session", "timeout", "cache",    "miss",
                                             "retry",   "upstream", "closed", "from",    "key",     "accepted", "id"};
        std::string line = std::string(stamp) + "." + std::to_string(1000 + millis_ % 1000).substr(1) + " " +
                           kLevels[random.Below(4)] + " node" + std::to_string(random.Below(64)) + ":";
        while (line.size() < length) {
            line += ' ';
            line += random.Chance(0.3) ? std::to_string(random.Below(100000)) : kWords[random.Below(14)];
        }
        line.resize(length);
        return line;
    }

private:
    std::uint64_t millis_ = 1'797'120'000'000;  // 2026-12-13
};

void Distinct(Random& random, Writer& out) {
    LogLines logs;
    for (int line = 0; line < 4'000'000; ++line) out.Line(logs.Next(random, 30 + random.Below(61)));
}

void Repeats(Random& random, Writer& out) {
    LogLines logs;
    std::vector<std::string> kept;
    for (int line = 0; line < 6'000'000; ++line) {
        if (kept.empty() || random.Chance(0.5)) {
            kept.push_back(logs.Next(random, 20 + random.Below(41)));
            out.Line(kept.back());
        } else {
            out.Line(kept[random.Below(kept.size())]);
        }
    }
}

// The repeated line is drawn from a random sample of the lines so far
// (reservoir sampling), so the generator needs little memory itself.
void Beyond(Random& random, Writer& out) {
    constexpr std::uint64_t kLines = 40'000'000;
    constexpr std::size_t kSample = 1 << 20;
    LogLines logs;
    std::vector<std::string> sample;
    std::uint64_t distinct = 0;
    for (std::uint64_t line = 0; line < kLines; ++line) {
        if (line % 4 == 3) {
            out.Line(sample[random.Below(sample.size())]);
            continue;
        }
        std::string fresh = logs.Next(random, 40 + random.Below(71));
        out.Line(fresh);
        ++distinct;
        if (sample.size() < kSample) {
            sample.push_back(std::move(fresh));
        } else if (const std::uint64_t slot = random.Below(distinct); slot < kSample) {
            sample[slot] = std::move(fresh);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Writes a reproducible benchmark input.", "generate"};
    std::string kind, eol = "crlf", path;
    std::uint64_t seed = 1;
    app.add_option("--kind", kind, "skewed, distinct, repeats or beyond")
        ->required()
        ->check(CLI::IsMember({"skewed", "distinct", "repeats", "beyond"}));
    app.add_option("--eol", eol, "crlf or lf")->check(CLI::IsMember({"crlf", "lf"}));
    app.add_option("--seed", seed, "seed of the random numbers");
    app.add_option("OUTPUT", path, "file to write")->required();
    CLI11_PARSE(app, argc, argv);

    Random random(seed);
    Writer out(path, eol == "crlf" ? "\r\n" : "\n");
    if (kind == "skewed") Skewed(random, out);
    if (kind == "distinct") Distinct(random, out);
    if (kind == "repeats") Repeats(random, out);
    if (kind == "beyond") Beyond(random, out);
    out.Finish();
    return 0;
}
