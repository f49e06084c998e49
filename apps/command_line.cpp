/*
 * Turns the arguments of a classification run into settings, carries the run out through an engine
 * and reports its end. A table of named parameters drives both sides: parseCommandLine looks up
 * each name in it and calls that row's function to store the value, and helpText prints the same
 * rows. Values are checked one by one as they are read, combinations of them only after the last
 * argument. runCommand ties this together: it parses, answers help and version requests itself,
 * prepares signals and the thread count, runs the file task and derives the exit status from its
 * result and from the state of standard output.
 */
#include "command_line.h"

#include "support/stop_signals.h"
#include "zelk.h"
#include "input/file_check.h"

#include "metrics/catalogue.h"
#include "metrics/metric_codes.h"
#include "support/threads.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <poll.h>
#include <unistd.h>

namespace zelk::cli {
namespace {

// Reads a decimal number that must fill the whole value: "12" gives 12, while "12x" stops at the x
// and is refused. The empty value needs its own test, since strtol reads nothing there and leaves
// end at the terminating zero, which would otherwise pass as 0.
long parseWhole(const std::string& name, const std::string& value) {
    // strtol sets errno only on failure and never clears it, so an ERANGE left by an earlier call
    // would refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || errno == ERANGE)
        throw UsageError("parameter " + name + " needs a whole number, not '" + value + "'");
    return v;
}

// The real counterpart of parseWhole, with the same test for an empty value and for trailing text.
double parseReal(const std::string& name, const std::string& value) {
    errno = 0;
    char* end = nullptr;
    // strtod reports ERANGE for both ends of the range, and the size of the result tells them
    // apart: 1e-400 comes back near 0 and 1e400 as a huge value. It also reads the words inf and
    // nan without any error, hence the separate test for a finite result.
    const double v = std::strtod(value.c_str(), &end);
    // A value too small to represent reads as (nearly) 0 and is accepted; one
    // too large to represent is refused, and so are infinities and NaN, which
    // no metric can use.
    if (value.empty() || *end != '\0' || (errno == ERANGE && std::fabs(v) > 1.0) ||
        !std::isfinite(v))
        throw UsageError("parameter " + name + " needs a finite number, not '" + value + "'");
    return v;
}

std::string lowered(std::string text) {
    // The cast to unsigned char is required: std::tolower is undefined for a negative char, which
    // a byte above 127 can be where char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The codes Metric= takes, for the messages that refuse one.
std::string metricCodes() {
    // Shared by both refusals in parseMetric, so the text that describes a valid code is the same
    // whether the value was no number or a number without a metric.
    return "a number above 0 (the exponent of an Lp metric) or one of the codes " +
           zelk::metrics::tableCodeRuns(-1) + " (a value v <= 0 selects trunc(v - 0.001))";
}
const char kDefaultMetricNote[] =
    "the library's zelkmain would take it as the default metric (Euclidean, as Metric=2)";

// Joins the names in the order of the library's list; the separator goes before each name but the
// first, so none is left at the end.
std::string metricNameList() {
    std::string names;
    for (const zelk::MetricName& m : zelk::metric_names()) {
        if (!names.empty()) names += ", ";
        names += m.name;
    }
    return names;
}

// Metric=: a code, or a name as the Python package takes it (any case).
double parseMetric(const std::string& value) {
    // Names are tried before numbers. Only the typed value is lowered, not the list's name, so a
    // name in the list has to be lower case to be found.
    const std::string name = lowered(value);
    for (const zelk::MetricName& m : zelk::metric_names()) {
        if (name != m.name) continue;
        // NaN as a code marks a name that stands for a family of metrics rather than one of them,
        // so the name alone cannot be turned into a number.
        if (std::isnan(m.code))
            throw UsageError("parameter Metric=" + value +
                             ": give the exponent of the Lp metric as the number itself "
                             "(Metric=3 is the L3 metric)");
        return m.code;
    }
    errno = 0;
    char* end = nullptr;
    const double code = std::strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0' || !std::isfinite(code) ||
        (errno == ERANGE && std::fabs(code) > 1.0))
        throw UsageError("parameter Metric needs a metric name (" + metricNameList() +
                         ") or a finite code, " + metricCodes() + ", not '" + value + "'; " +
                         kDefaultMetricNote);
    // A finite number can still be no metric. The code is passed on exactly as typed: -1.5 is
    // returned as -1.5, and the truncation the message speaks of is not done here.
    if (!zelk::metrics::namesMetric(code))
        throw UsageError("parameter Metric=" + value + " selects no metric: the codes are " +
                         metricCodes() + "; " + kDefaultMetricNote);
    return code;
}

// Lines of at most kHelpWidth characters (the indentation aside) from the
// pieces, a piece never broken.
constexpr std::size_t kHelpWidth = 75;

// Fills greedily: a piece goes on the current line if it fits together with the space before it,
// otherwise on a new one. Counting starts at 0, so out must be empty or end in a newline when this
// is called, and no newline is added after the last piece.
void fillLines(std::string& out, const std::vector<std::string>& pieces) {
    std::size_t line = 0;
    for (const std::string& piece : pieces) {
        // With 70 characters on the line, a piece of 4 makes 70 + 1 + 4 = 75 and stays, a piece of
        // 5 makes 76 and moves down. The test for line > 0 keeps a piece wider than the limit from
        // leaving an empty line before it.
        if (line > 0 && line + 1 + piece.size() > kHelpWidth) {
            out += '\n';
            line = 0;
        }
        if (line > 0) {
            out += ' ';
            ++line;
        }
        out += piece;
        line += piece.size();
    }
}

// The words of a text as pieces of fillLines.
void addWords(std::vector<std::string>& pieces, const std::string& text) {
    std::size_t from = 0;
    while (from < text.size()) {
        // find gives npos after the last word, and the minimum turns that into the end of the
        // text. The step to + 1 then passes the end and finishes the loop.
        const std::size_t to = std::min(text.find(' ', from), text.size());
        // Two spaces in a row give to == from, an empty word that is skipped.
        if (to > from) pieces.push_back(text.substr(from, to - from));
        from = to + 1;
    }
}

// Metric='s help, from the metric catalogue: every code with its name in the
// help, the codes zelkhelp does not list, the names and the codes that name
// nothing.
const std::string& metricHelp() {
    // Built at the first call and kept for the life of the program, so the returned reference, and
    // a c_str() pointer taken from it, stay valid for helpText.
    static const std::string text = [] {
        using zelk::metrics::CatalogueRow;
        std::vector<std::string> pieces;
        addWords(pieces, "the metric (default 2, the Euclidean distance): a number above 0 is the "
                         "exponent of an Lp metric;");
        std::string unlisted;
        // Each code and its description are pushed as a single piece, so that a line break cannot
        // part a number from its meaning. Codes that the library's help leaves out are collected
        // on the way for the remark that follows the list.
        for (const CatalogueRow& row : zelk::metrics::kCatalogue) {
            if (!zelk::metrics::isTableRow(row)) continue;
            // The cast to long makes the code print as "2"; std::to_string on the double would
            // give "2.000000".
            const std::string code = std::to_string(static_cast<long>(row.code));
            pieces.push_back(code + " " + row.help + ",");
            if (!row.inLibraryHelp) unlisted += (unlisted.empty() ? "" : " and ") + code;
        }
        // Drops the comma after the last row, whose place is taken either by a full stop or by the
        // remark in brackets.
        pieces.back().pop_back();
        if (unlisted.empty()) pieces.back() += ".";
        else addWords(pieces, "(zelkhelp's list lacks " + unlisted + "; the library has it).");
        addWords(pieces, "A value v <= 0 selects the code trunc(v - 0.001):");
        // Kept as one piece so the example stays on one line: trunc(-1.5 - 0.001) is
        // trunc(-1.501), which is -1. The small offset does not disturb whole codes, as
        // trunc(-2.001) is still -2.
        pieces.push_back("-1.5 is -1.");
        addWords(pieces, "Or the name the Python package takes (any case):");
        for (const CatalogueRow& row : zelk::metrics::kCatalogue)
            if (!std::isnan(row.code)) pieces.push_back(std::string(row.name) + ",");
        // Every name was pushed with a comma, and the last one becomes the full stop of the
        // sentence.
        pieces.back().back() = '.';
        std::string out;
        fillLines(out, pieces);
        pieces.clear();
        addWords(pieces, "A code that selects no metric (" + zelk::metrics::unnamedCodes() +
                             ") or a value that is no number is refused here, so that a typo does "
                             "not run the Euclidean distance unnoticed; zelkhelp's rule, which "
                             "zelkmain and zelkbase follow, takes the default metric for it");
        // Ends the first paragraph, because the next fillLines call counts from the start of a
        // line.
        out += '\n';
        fillLines(out, pieces);
        return out;
    }();
    return text;
}

// The memory of the machine in bytes (0 when unknown).
double physicalMemory() {
    // sysconf gives -1 for a value it cannot tell, which the test below turns into 0. The product
    // is formed in double, so it cannot overflow a long.
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0.0;
    return static_cast<double>(pages) * static_cast<double>(pageSize);
}

// Whether standard output failed because it is a pipe whose reader has
// gone (`zelk ... | head`): that ends the printing, not the run.
bool readerGone() {
    // Looks at errno first, so the caller must not make another library call between the failed
    // flush and this one; runCommand clears errno before that flush for the same reason.
    if (errno == EPIPE) return true;
    // Covers a write that failed earlier, whose errno is gone by now. A timeout of 0 makes poll
    // return at once, and POLLERR on the writing end of a pipe means that its reading end is
    // closed.
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    return ::poll(&out, 1, 0) == 1 && (out.revents & POLLERR) != 0;
}

using Notes = std::vector<std::string>;

// Each row gives the name, the form of the value, the help text, the function that applies the
// value and, where the help is built at run time, the function that makes it. A row's function
// sees only its own value, so rules that join two parameters belong at the end of
// parseCommandLine. A parameter given twice is applied twice, and for those that store a value the
// later one stays.
const std::vector<Parameter> kParameters = {
    {"FileType", "0|1|2|csv",
     "the format of both files (default 0, or csv for a learning file ending in .csv):\n"
     "0: each line the inputs, then the class mark (a number);\n"
     "1: the inputs, then a class word (test rows may lack it);\n"
     "2: (index value) pairs ended by -1 -1, then a class word (needs DIM);\n"
     "csv: comma-separated values, an optional header line, the class in the last\n"
     "column or the one ClassColumn names",
     [](Options& o, const std::string& v, Notes&) {
         // The word is tested before parseWhole, which would refuse it as no number.
         if (v == "csv") {
             o.task.fileType = zelk::task::kCsvFileType;
             return;
         }
         const long t = parseWhole("FileType", v);
         if (t < 0 || t > 2) throw UsageError("parameter FileType must be 0, 1, 2 or csv");
         o.task.fileType = t;
     }},
    {"DIM", "n", "the number of inputs of a row; used with FileType=2 only",
     [](Options& o, const std::string& v, Notes&) {
         const long d = parseWhole("DIM", v);
         // Rows of DIM + 1 doubles: a dimension whose single row does not fit
         // into the memory of the machine can never be loaded.
         const double memory = physicalMemory();
         // DIM=999 means 1000 doubles, 8000 bytes where a double has 8. The sum is taken in
         // double, so the largest long cannot overflow, and the check is left out when the memory
         // is unknown. A negative value is stored as it is; parseCommandLine refuses it together
         // with FileType=2.
         if (d >= 0 && memory > 0.0 && (static_cast<double>(d) + 1.0) * sizeof(double) > memory)
             throw UsageError("parameter DIM=" + v + " needs more memory than this machine has");
         o.task.dim = d;
     }},
    {"SWEI", "0|1|file",
     "sample weights: 0 none (default); 1 the file named after the learning file\n"
     "with the extension .wei; anything else the name of the weights file.\n"
     "Weights that are all 0, not finite, or whose sum passes half the largest\n"
     "double are refused",
     [](Options& o, const std::string& v, Notes&) { o.task.swei = v; }},
    {"sweic", "n", "the column of the weight in the weights file, from 1 (default 1)",
     [](Options& o, const std::string& v, Notes&) {
         o.task.sweic = parseWhole("sweic", v);
         if (o.task.sweic < 1) throw UsageError("parameter sweic counts columns from 1");
     }},
    {"Metric", "code|name",
     nullptr, [](Options& o, const std::string& v, Notes&) { o.task.metric = parseMetric(v); },
     metricHelp},
    {"Repeat", "n",
     "accepted and not used: the file task never passes it on (zelkhelp's \"do not\n"
     "use normalization\" is the Repeated argument of the array interface zelkbase)",
     [](Options& o, const std::string& v, Notes&) { o.task.repeat = parseWhole("Repeat", v); }},
    {"txt2", "text",
     "accepted and not used: the task text of the results file and the register is\n"
     "fixed (\"ZELK (1/i) method\")",
     [](Options& o, const std::string& v, Notes&) { o.task.txt2 = v; }},
    {"argv0", "text", "the program name written into the results file and the register",
     [](Options& o, const std::string& v, Notes&) { o.task.argv0 = v; }},
    {"RUM", "n",
     "reduce the learning set to n rows per class, drawn at random with\n"
     "replacement (lowered to the smallest class; 0, the default: no reduction).\n"
     "Not with SWEI: as zelkhelp says, no weights are supposed (the library would\n"
     "give the weights file's lines to the drawn rows in their order, not to the\n"
     "rows drawn)",
     [](Options& o, const std::string& v, Notes&) { o.task.rum = parseWhole("RUM", v); }},
    {"AdHoc", "number",
     "accepted for older scripts; no part of the library reads it, so it has no\n"
     "effect (zelkhelp's \"a constant for fine tuning\" describes nothing)",
     [](Options&, const std::string& v, Notes& notes) {
         // Called for its check alone, with the result dropped: AdHoc=abc is still a usage error,
         // while a number only leaves a note.
         parseReal("AdHoc", v);
         notes.push_back("parameter AdHoc has no effect and is ignored");
     }},
    {"Threads", "n",
     "the number of worker threads (default: the environment variable\n"
     "ZELK_THREADS, else every core this process may run on, as taskset or a\n"
     "batch system leaves it; 0 or -1: the same, as the C++ and Python\n"
     "interfaces count); the results do not depend on it",
     [](Options& o, const std::string& v, Notes&) {
         const long t = parseWhole("Threads", v);
         if (t < -1)
             throw UsageError("parameter Threads needs a whole number of at least 1, or 0 or "
                              "-1 for every core");
         // 0 and -1 are replaced by a count here, so the 0 that Options starts with stands for a
         // parameter not given. runCommand relies on that when it decides whether to set
         // ZELK_THREADS.
         o.threads = t >= 1 ? t : zelk::support::usableCpus();
     }},
    {"Progress", "rows|bar|none",
     "what a run shows of its rows (default: bar when standard output is a\n"
     "terminal, else rows): rows, the row numbers and then every row's classes on\n"
     "standard output; bar, one status line on standard error rewritten in place\n"
     "(rows done, rows per second, time left); none, only the header, the\n"
     "messages and the summary",
     [](Options& o, const std::string& v, Notes&) {
         using zelk::task::Progress;
         // These words cover three settings; Progress::Automatic has no word and is what
         // parseCommandLine sets before it reads the arguments.
         if (v == "rows") o.task.watch.progress = Progress::Rows;
         else if (v == "bar") o.task.watch.progress = Progress::Bar;
         else if (v == "none") o.task.watch.progress = Progress::None;
         else throw UsageError("parameter Progress must be rows, bar or none");
     }},
    {"Resume", "0|1",
     "1: continue a stopped run from its checkpoint (the results file's name with\n"
     ".ckpt added), refused when a file or a parameter that changes the results\n"
     "differs; the rows kept are not computed again (default 0: start from row 1)",
     [](Options& o, const std::string& v, Notes&) {
         // Compared as text, so 01 or +1 is refused although it reads as a number.
         if (v != "0" && v != "1") throw UsageError("parameter Resume must be 0 or 1");
         o.task.resume = v == "1";
     }},
    {"Shard", "0|1",
     "zelk-mpi: 1 gives each process only its part of the learning rows, so that a\n"
     "learning set larger than one machine's memory is classified (every process\n"
     "takes part in every test row); 0, the default, gives each process all of them\n"
     "and shares out the test rows. The results are the same either way, and zelk,\n"
     "a single process, takes the parameter and runs as always",
     [](Options& o, const std::string& v, Notes&) {
         if (v != "0" && v != "1") throw UsageError("parameter Shard must be 0 or 1");
         o.shard = v == "1";
     }},
    {"Checkpoint", "seconds",
     "the longest time between two writes of the checkpoint (default 2); 0: no\n"
     "checkpoint is kept",
     [](Options& o, const std::string& v, Notes&) {
         const double t = parseReal("Checkpoint", v);
         // NaN would pass this comparison, but parseReal has refused it already. Fractions such as
         // 0.5 are accepted.
         if (t < 0.0) throw UsageError("parameter Checkpoint needs a number of seconds of at least 0");
         o.task.checkpointSeconds = t;
     }},
    {"ClassColumn", "name|n",
     "csv: the column that holds the class, by its header name or its number from 1\n"
     "(default: the last column)",
     [](Options& o, const std::string& v, Notes&) {
         // An empty classColumn is how parseCommandLine recognises that the parameter was not
         // given, so an empty value must not get that far. The same holds for IgnoreColumns.
         if (v.empty()) throw UsageError("parameter ClassColumn needs a column name or number");
         o.task.classColumn = v;
     }},
    {"IgnoreColumns", "names|numbers",
     "csv: columns that are neither an input nor the class, by header name or number\n"
     "from 1, separated by commas (a data frame's index: IgnoreColumns=1)",
     [](Options& o, const std::string& v, Notes&) {
         if (v.empty()) throw UsageError("parameter IgnoreColumns needs column names or numbers");
         o.task.ignoreColumns = v;
     }},
};

// Matches the exact spelling, case included; metric=2 is not found here and ends as a suggestion
// from nearestParameter. The pointer leads into the constant table and stays valid.
const Parameter* findParameter(const std::string& name) {
    for (const Parameter& p : kParameters)
        if (name == p.name) return &p;
    return nullptr;
}

// The edit distance of two words, an exchange of two neighbouring letters
// counting as one edit.
std::size_t editDistance(const std::string& a, const std::string& b) {
    // d[i][j] is the distance between the first i letters of a and the first j letters of b, so
    // the answer stands in the last cell. The first column and row hold the cost of removing or
    // adding all letters.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The cheapest of dropping a letter of a, adding one of b, or replacing one by the
            // other, which costs nothing when they are equal.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // The exchange of neighbours looks two rows and columns back, hence i and j above 1.
            // For "dmi" and "dim" the cell d[3][3] becomes d[1][1] + 1 = 1, where two replacements
            // would cost 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The parameter a mistyped name most likely means: the same name in another
// case, or one within two edits (one for short names); nullptr when none is
// that close.
const Parameter* nearestParameter(const std::string& name) {
    const std::string typed = lowered(name);
    const Parameter* best = nullptr;
    std::size_t bestDistance = 0;
    for (const Parameter& p : kParameters) {
        const std::string known = lowered(p.name);
        const std::size_t d = editDistance(typed, known);
        // The limit follows the length of the known name, not the typed one: a name of up to 4
        // letters allows 1 edit, since with 2 many unrelated words would be close to it.
        const std::size_t limit = known.size() <= 4 ? 1 : 2;
        // The strict comparison lets the earlier row win a tie: DUM is one edit from both DIM and
        // RUM, and DIM is suggested because it comes first in the table.
        if (d <= limit && (best == nullptr || d < bestDistance)) {
            best = &p;
            bestDistance = d;
        }
    }
    return best;
}

// An argument such as a=b.dat is read as a parameter because of its '=', so when no known name is
// close the message explains how to pass it as a file.
std::string unknownParameter(const std::string& name) {
    std::string message = "unknown parameter '" + name + "'";
    if (const Parameter* p = nearestParameter(name))
        message += "; did you mean " + std::string(p->name) + "?";
    else
        message += "; a file whose name holds '=' goes after --: zelk [ParName=Parvalue ...] "
                   "-- LearningFile TestFile";
    return message;
}

// Indents the first line and whatever follows each newline, then ends the block. The text should
// not end in a newline itself, or a line holding only the indentation would follow.
void appendIndented(std::string& out, const char* text, const std::string& indent) {
    out += indent;
    for (const char* c = text; *c != '\0'; ++c) {
        out += *c;
        if (*c == '\n') out += indent;
    }
    out += '\n';
}

} // namespace

const std::vector<Parameter>& parameters() { return kParameters; }

std::string usageLine() { return "zelk LearningFile TestFile [ParName=Parvalue ...]"; }

// Throws UsageError at the first argument that cannot be used, so a returned Parsed with
// Request::Run holds two files and values that passed the checks here. Files and parameters may be
// mixed in any order.
Parsed parseCommandLine(int argc, const char* const* argv) {
    Parsed parsed;
    // Only the starting value; argv0= replaces it. argc can be 0, in which case argv[0] names no
    // program.
    parsed.options.task.argv0 = argc > 0 ? argv[0] : "zelk";
    // Stands for a Progress that was not given; commandWatch receives it in runCommand.
    parsed.options.task.watch.progress = zelk::task::Progress::Automatic;
    // These words count only as the sole argument. Next to others they hold no '=' and are taken
    // as file names by the loop below.
    if (argc == 2) {
        const std::string only = argv[1];
        if (only == "--help" || only == "-h") {
            parsed.request = Request::Help;
            return parsed;
        }
        if (only == "--version") {
            parsed.request = Request::Version;
            return parsed;
        }
    }
    int files = 0;
    bool onlyFiles = false; // after "--" every argument is a file
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Only the first -- is a separator; a second one is itself a file name.
        if (arg == "--" && !onlyFiles) {
            onlyFiles = true;
            continue;
        }
        // With onlyFiles set no '=' is looked for. An argument that begins with '=' has no name
        // before it and is also taken as a file.
        const auto eq = onlyFiles ? std::string::npos : arg.find('=');
        if (eq == std::string::npos || eq == 0) {
            if (files == 0) parsed.options.task.learningFile = arg;
            else if (files == 1) parsed.options.task.testFile = arg;
            else
                throw UsageError("unexpected argument '" + arg +
                                 "' (parameters take the form ParName=Parvalue)");
            ++files;
            continue;
        }
        // The split is at the first '=', so the value may hold more of them: txt2=a=b gives the
        // name txt2 and the value a=b.
        const std::string name = arg.substr(0, eq);
        const Parameter* p = findParameter(name);
        if (p == nullptr) throw UsageError(unknownParameter(name));
        p->apply(parsed.options, arg.substr(eq + 1), parsed.notes);
    }
    // This check and those below wait for the end of the loop, because a parameter or file they
    // depend on may come last.
    if (files < 2)
        throw UsageError(argc <= 1 ? "no LearningFile and TestFile given; zelk --help says what "
                                     "they hold and lists the parameters"
                         : files == 0 ? "missing LearningFile and TestFile"
                                      : "missing TestFile");
    // swei is text, and anything but "0" asks for weights, be it 1 or a file name.
    if (parsed.options.task.rum > 0 && parsed.options.task.swei != "0")
        throw UsageError("RUM and SWEI together: the reduction draws rows at random, and the "
                         "weights file's lines would be paired with the drawn rows in their "
                         "order, not with the rows drawn (zelkhelp: \"no weights is "
                         "supposed\"); give one of them");
    // Any negative dim counts as no dimension, so DIM=-3 is refused here too, but only with this
    // file type.
    if (parsed.options.task.fileType == 2 && parsed.options.task.dim < 0)
        throw UsageError("FileType=2 needs the dimension: DIM=...");
    // Asks for the effective type rather than the stored one, since a learning file whose name
    // ends in .csv is csv without FileType being given.
    if (!parsed.options.task.classColumn.empty() &&
        zelk::task::effectiveFileType(parsed.options.task) != zelk::task::kCsvFileType)
        throw UsageError("parameter ClassColumn is used with FileType=csv only");
    if (!parsed.options.task.ignoreColumns.empty() &&
        zelk::task::effectiveFileType(parsed.options.task) != zelk::task::kCsvFileType)
        throw UsageError("parameter IgnoreColumns is used with FileType=csv only");
    return parsed;
}

// Only builds the text; the printing is left to runCommand. The parameter section comes from the
// table, while the sections on files and on differences from zelkhelp are written out by hand and
// must be kept in step with the behaviour they describe.
std::string helpText() {
    std::string out;
    out += "Usage: " + usageLine() + "\n";
    out += "       zelk [ParName=Parvalue ...] -- LearningFile TestFile\n";
    out += "       zelk --help | -h | --version\n\n";
    out += "Classifies every row of TestFile by all rows of LearningFile: each learning row\n"
           "adds its weight divided by its distance rank to its class, the sums are divided\n"
           "by the class sizes and scaled to 1. A test row within 1e-10 of learning rows\n"
           "gets the class distribution of those coinciding rows instead.\n\n";
    out += "  LearningFile  the classified rows (inputs and class on every row)\n";
    out += "  TestFile      the rows to classify (inputs, with or without their class)\n";
    out += "After --, every argument is a file name, also one that holds '='.\n\n";
    out += "Named parameters, ParName=Parvalue (the names as written here):\n";
    for (const Parameter& p : kParameters) {
        out += "  " + std::string(p.name) + "=" + p.value + "\n";
        // A row must have either help or makeHelp, as a null help leads straight to a call of
        // makeHelp. That function returns a reference to a lasting string, so the pointer from
        // c_str() is good for the whole call.
        appendIndented(out, p.help != nullptr ? p.help : p.makeHelp().c_str(), "      ");
    }
    out += "\nFiles written:\n"
           "  the results file: TestFile up to the last period of its own name, then .RES\n"
           "      (test.tst gives test.RES, test gives test.RES, exp.v2/test gives\n"
           "      exp.v2/test.RES): a header line, then one line per classified test row:\n"
           "      its inputs, its true class, the class found, the probability of every\n"
           "      class (in the order the line after the summary names) and the row\n"
           "      number. Written to a temporary file and renamed when complete (a link of\n"
           "      that name is replaced, never written through; the permissions of a file\n"
           "      replaced are kept); a results name that is one of the input files is\n"
           "      refused.\n"
           "  register.txt: one row appended per finished task (program, task, files,\n"
           "      classes, metric, classified test rows, misclassified rows), never\n"
           "      through a link.\n"
           "  howfar.txt: how many test rows are done, replaced whole at the first and the\n"
           "      last row and at most every half second between (ZELK_WATCH_SECONDS=s sets\n"
           "      the interval, 0 every row).\n"
           "  the results file with the extension .ckpt added: the checkpoint, the rows\n"
           "      committed so far, written every few seconds and at a stop; removed by a\n"
           "      finished run.\n"
           "A regular file ctrl whose first character is s or S stops a run (it is looked\n"
           "at as often), and so do SIGINT, SIGTERM, SIGHUP and SIGUSR1 (a second SIGINT\n"
           "ends it at once); the results then hold the rows classified so far (a stop\n"
           "before the first row writes none), and Resume=1 continues the run.\n";
    // The names below do not come from the table: a new parameter that belongs to the command
    // alone has to be added here as well as there.
    out += "\nzelkhelp prints the library's help of the same parameters. Where zelk differs:\n"
           "  Metric: a code that selects no metric is refused (the library uses the\n"
           "      default for it), names are taken, and -25 (Spearman) is listed.\n"
           "  Repeat, txt2, AdHoc: accepted and not used (see above).\n"
           "  RUM: lowered to the smallest class instead of refused, and not with SWEI.\n"
           "  The results file: .RES replaces TestFile's extension (zelkhelp:\n"
           "      \"TestFile.res\"); its first row also names the program, the task text,\n"
           "      FileType and the metric.\n"
           "  Threads, Progress, Resume, Shard, Checkpoint, ClassColumn, IgnoreColumns,\n"
           "      FileType=csv: the command's own.\n";
    out += "\nExit statuses:\n";
    // The statuses and their meanings come from the file task, so a new one appears in the help
    // without a change here.
    for (const auto& e : zelk::task::exitStatusTexts())
        out += "  " + std::to_string(e.status) + "  " + e.meaning + "\n";
    return out;
}

// An empty string tells runCommand to print neither this line nor the one with the columns.
std::string summaryLine(const zelk::task::FileTaskResult& r) {
    if (r.resultsFile.empty()) return {};
    // Holds only the fixed words and the numbers. The file name, whose length has no limit here,
    // is appended as a string afterwards and so cannot be cut off.
    char line[128];
    if (r.testHasClasses) {
        // Without classified rows the share is set to 0.0 instead of dividing by 0. One error in 8
        // rows gives 100 * 1 / 8, printed as 12.5 %.
        const double percent = r.classified > 0 ? 100.0 * static_cast<double>(r.errors) /
                                                      static_cast<double>(r.classified)
                                                : 0.0;
        std::snprintf(line, sizeof line, "%li of %li test rows misclassified (%.1f %%)", r.errors,
                      r.classified, percent);
    } else {
        std::snprintf(line, sizeof line,
                      "%li test rows classified (the test file has no classes)", r.classified);
    }
    return std::string(line) + "; results in " + r.resultsFile;
}

// Classes a and b give "... in order: a, b"; each name passes through printable before it is
// shown.
std::string columnsLine(const zelk::task::FileTaskResult& r) {
    std::string line = "the probability columns of " + r.resultsFile + " are the classes, in order:";
    for (size_t c = 0; c < r.classes.size(); ++c)
        line += (c == 0 ? " " : ", ") + zelk::input::printable(r.classes[c]);
    return line;
}

int runCommand(int argc, const char* const* argv, zelk::task::ClassifyEngine& engine,
               bool terminalIsTheUsers) {
    // Guards the messages only. A process that does not write still parses, runs the task and
    // returns a status like the one that does.
    const bool speak = engine.writesOutput();
    Parsed parsed;
    try {
        parsed = parseCommandLine(argc, argv);
    } catch (const UsageError& e) {
        if (speak) std::fprintf(stderr, "zelk: %s (usage: %s)\n", e.what(), usageLine().c_str());
        return zelk::task::kExitUsage;
    }
    if (parsed.request == Request::Help) {
        if (speak) {
            std::fputs("\nZELK help.\n", stdout);
            printversion();
            std::fputs(helpText().c_str(), stdout);
        }
        return 0;
    }
    if (parsed.request == Request::Version) {
        if (speak) {
            // The release in the usual form, then the method's own identifier.
            std::fputs("zelk (ZELK) " ZELK_PROJECT_VERSION "\n", stdout);
            printversion();
        }
        return 0;
    }
    if (speak)
        for (const std::string& note : parsed.notes) std::fprintf(stderr, "zelk: %s\n", note.c_str());
    // commandWatch returns the whole watch, which replaces the parsed one, so the chosen progress
    // is handed to it as an argument. It is read before the assignment takes place.
    parsed.options.task.watch =
        zelk::task::commandWatch(parsed.options.task.watch.progress, terminalIsTheUsers);
    const Options& o = parsed.options;
    // The classifier takes its thread count from the environment.
    if (o.threads > 0) ::setenv("ZELK_THREADS", std::to_string(o.threads).c_str(), 1);
    // A write beyond the file-size limit fails with a message like any other
    // failed write, instead of ending the process by a signal; so does a
    // write to a pipe whose reader has gone, which ends the printing only.
    std::signal(SIGXFSZ, SIG_IGN);
    // With the signal ignored such a write fails with EPIPE instead, which is the value readerGone
    // looks for at the end.
    std::signal(SIGPIPE, SIG_IGN);
    // Installed before the task starts, so that a stop signal is already handled while the files
    // are being read.
    zelk::support::installStopSignals();

    // A copy, because o is constant; commandRun is set here and not by any parameter.
    zelk::task::FileTaskSettings task = o.task;
    task.commandRun = true;
    const zelk::task::FileTaskResult r = zelk::task::runFileTask(task, engine);
    // Depends on the results file and not on the status, so a stopped run that wrote its rows is
    // summed up as well.
    const std::string summary = summaryLine(r);
    if (speak && !summary.empty() && !std::ferror(stdout))
        std::printf("%s\n%s\n", summary.c_str(), columnsLine(r).c_str());
    // Leaves errno to the flush alone; an old EPIPE from some other call would make readerGone
    // answer true.
    errno = 0;
    // Buffered output may fail only now, when it is written out. The error flag of the stream
    // stays set, so ferror also catches a write that failed during the run even if this flush
    // succeeds.
    const bool flushed = std::fflush(stdout) == 0 && !std::ferror(stdout);
    // Only a successful status is replaced, so a failure or stop reported by the task keeps its
    // own. A reader that has gone leaves the status at 0, since the results file does not depend
    // on the printing.
    if (!flushed && r.status == 0 && !readerGone()) return zelk::task::kExitFileFailure;
    return r.status;
}

} // namespace zelk::cli
