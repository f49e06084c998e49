#include "command_line.h"

#include "zelk.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace zelk::cli {
namespace {

long parseWhole(const std::string& name, const std::string& value) {
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || errno == ERANGE)
        throw UsageError("parameter " + name + " needs a whole number, not '" + value + "'");
    return v;
}

double parseReal(const std::string& name, const std::string& value) {
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(value.c_str(), &end);
    // A value too small to represent reads as (nearly) 0 and is accepted; one
    // too large to represent is refused, and so are infinities and NaN, which
    // no metric can use.
    if (value.empty() || *end != '\0' || (errno == ERANGE && std::fabs(v) > 1.0) ||
        !std::isfinite(v))
        throw UsageError("parameter " + name + " needs a finite number, not '" + value + "'");
    return v;
}

// The memory of the machine in bytes (0 when unknown).
double physicalMemory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0.0;
    return static_cast<double>(pages) * static_cast<double>(pageSize);
}

using Notes = std::vector<std::string>;

const std::vector<Parameter> kParameters = {
    {"FileType", "0|1|2|csv",
     "the format of both files (default 0, or csv for a learning file ending in .csv):\n"
     "0: each line the inputs, then the class mark (a number);\n"
     "1: the inputs, then a class word (test rows may lack it);\n"
     "2: (index value) pairs ended by -1 -1, then a class word (needs DIM);\n"
     "csv: comma-separated values, an optional header line, the class in the last\n"
     "column or the one ClassColumn names",
     [](Options& o, const std::string& v, Notes&) {
         if (v == "csv") {
             o.task.fileType = zelk::classifier::kCsvFileType;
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
         if (d >= 0 && memory > 0.0 && (static_cast<double>(d) + 1.0) * sizeof(double) > memory)
             throw UsageError("parameter DIM=" + v + " needs more memory than this machine has");
         o.task.dim = d;
     }},
    {"SWEI", "0|1|file",
     "sample weights: 0 none (default); 1 the file named after the learning file\n"
     "with the extension .wei; anything else the name of the weights file",
     [](Options& o, const std::string& v, Notes&) { o.task.swei = v; }},
    {"sweic", "n", "the column of the weight in the weights file, from 1 (default 1)",
     [](Options& o, const std::string& v, Notes&) {
         o.task.sweic = parseWhole("sweic", v);
         if (o.task.sweic < 1) throw UsageError("parameter sweic counts columns from 1");
     }},
    {"Metric", "code",
     "the metric (default 2): a number of at least 1 is the exponent of an Lp metric;\n"
     "-1 Mahalanobis, -2 Mahalanobis per class, -3 Orloci, -4 angular, -5 Clark,\n"
     "-6 Lorentz, -7 Canberra, -8 Bray-Curtis, -9 intersection, -10 Cayley-Klein-Hilbert,\n"
     "-11 Weierstrass, -12 Hassanat, -15 H2, -16 product, -17 polynomial distance,\n"
     "-21 Pearson, -22 jackknife, -23 Goodman-Kruskal, -24 Kendall, -25 Spearman",
     [](Options& o, const std::string& v, Notes&) {
         o.task.metric = parseReal("Metric", v);
         zelk::Options metric;
         metric.metric = o.task.metric;
         try {
             zelk::Classifier check(metric);
         } catch (const zelk::InvalidArgument&) {
             throw UsageError("parameter Metric=" + v + " selects no metric");
         }
     }},
    {"Repeat", "n", "accepted and not used",
     [](Options& o, const std::string& v, Notes&) { o.task.repeat = parseWhole("Repeat", v); }},
    {"txt2", "text", "accepted and not used",
     [](Options& o, const std::string& v, Notes&) { o.task.txt2 = v; }},
    {"argv0", "text", "the program name written into the results file and the register",
     [](Options& o, const std::string& v, Notes&) { o.task.argv0 = v; }},
    {"RUM", "n",
     "reduce the learning set to n randomly drawn rows per class (lowered to the\n"
     "smallest class; 0, the default: no reduction)",
     [](Options& o, const std::string& v, Notes&) { o.task.rum = parseWhole("RUM", v); }},
    {"AdHoc", "number", "accepted for older scripts; it has no effect",
     [](Options&, const std::string& v, Notes& notes) {
         parseReal("AdHoc", v);
         notes.push_back("parameter AdHoc has no effect and is ignored");
     }},
    {"Threads", "n",
     "the number of worker threads (default: every core, or the environment\n"
     "variable ZELK_THREADS); the results do not depend on it",
     [](Options& o, const std::string& v, Notes&) {
         const long t = parseWhole("Threads", v);
         if (t < 1) throw UsageError("parameter Threads needs a whole number of at least 1");
         o.threads = t;
     }},
    {"ClassColumn", "name|n",
     "csv: the column that holds the class, by its header name or its number from 1\n"
     "(default: the last column)",
     [](Options& o, const std::string& v, Notes&) {
         if (v.empty()) throw UsageError("parameter ClassColumn needs a column name or number");
         o.task.classColumn = v;
     }},
};

const Parameter* findParameter(const std::string& name) {
    for (const Parameter& p : kParameters)
        if (name == p.name) return &p;
    return nullptr;
}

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

Parsed parseCommandLine(int argc, const char* const* argv) {
    Parsed parsed;
    parsed.options.task.argv0 = argc > 0 ? argv[0] : "zelk";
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
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto eq = arg.find('=');
        if (eq == std::string::npos || eq == 0) {
            if (files == 0) parsed.options.task.learningFile = arg;
            else if (files == 1) parsed.options.task.testFile = arg;
            else
                throw UsageError("unexpected argument '" + arg +
                                 "' (parameters take the form ParName=Parvalue)");
            ++files;
            continue;
        }
        const std::string name = arg.substr(0, eq);
        const Parameter* p = findParameter(name);
        if (p == nullptr) throw UsageError("unknown parameter '" + name + "'");
        p->apply(parsed.options, arg.substr(eq + 1), parsed.notes);
    }
    if (files < 2)
        throw UsageError(files == 0 ? "missing LearningFile and TestFile" : "missing TestFile");
    if (parsed.options.task.fileType == 2 && parsed.options.task.dim < 0)
        throw UsageError("FileType=2 needs the dimension: DIM=...");
    if (!parsed.options.task.classColumn.empty() &&
        zelk::classifier::effectiveFileType(parsed.options.task) != zelk::classifier::kCsvFileType)
        throw UsageError("parameter ClassColumn is used with FileType=csv only");
    return parsed;
}

std::string helpText() {
    std::string out;
    out += "Usage: " + usageLine() + "\n";
    out += "       zelk --help | -h | --version\n\n";
    out += "Classifies every row of TestFile by all rows of LearningFile: each learning row\n"
           "adds its weight divided by its distance rank to its class, the sums are divided\n"
           "by the class sizes and scaled to 1.\n\n";
    out += "  LearningFile  the classified rows (inputs and class on every row)\n";
    out += "  TestFile      the rows to classify (inputs, with or without their class)\n\n";
    out += "Named parameters, ParName=Parvalue:\n";
    for (const Parameter& p : kParameters) {
        out += "  " + std::string(p.name) + "=" + p.value + "\n";
        appendIndented(out, p.help, "      ");
    }
    out += "\nFiles written:\n"
           "  TestFile with the extension .RES: a header line, then one line per classified\n"
           "      test row: its inputs, its true class, the class found, the probability of\n"
           "      every class and the row number. Written to a temporary file and renamed\n"
           "      when complete; a results name that is one of the input files is refused.\n"
           "  register.txt: one row appended per finished task (program, task, files,\n"
           "      classes, metric, classified test rows, misclassified rows).\n"
           "  howfar.txt: how many test rows are done.\n"
           "A file ctrl whose first character is s or S stops a run; the results then hold\n"
           "the rows classified so far.\n";
    out += "\nExit statuses:\n";
    for (const auto& e : zelk::classifier::exitStatusTexts())
        out += "  " + std::to_string(e.status) + "  " + e.meaning + "\n";
    out += "\nzelkhelp prints the library's help of the same parameters.\n";
    return out;
}

std::string summaryLine(const zelk::classifier::FileTaskResult& r) {
    if (r.resultsFile.empty()) return {};
    char line[128];
    if (r.testHasClasses) {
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

int runCommand(int argc, const char* const* argv, zelk::classifier::ClassifyEngine& engine) {
    const bool speak = engine.writesOutput();
    Parsed parsed;
    try {
        parsed = parseCommandLine(argc, argv);
    } catch (const UsageError& e) {
        if (speak) std::fprintf(stderr, "zelk: %s (usage: %s)\n", e.what(), usageLine().c_str());
        return zelk::classifier::kExitUsage;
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
    const Options& o = parsed.options;
    // The classifier takes its thread count from the environment.
    if (o.threads > 0) ::setenv("ZELK_THREADS", std::to_string(o.threads).c_str(), 1);
    // A write beyond the file-size limit fails with a message like any other
    // failed write, instead of ending the process by a signal.
    std::signal(SIGXFSZ, SIG_IGN);

    const zelk::classifier::FileTaskResult r = zelk::classifier::runFileTask(o.task, engine);
    const std::string summary = summaryLine(r);
    if (speak && !summary.empty()) std::printf("%s\n", summary.c_str());
    if (std::fflush(stdout) != 0 && r.status == 0) return zelk::classifier::kExitFileFailure;
    return r.status;
}

} // namespace zelk::cli
