// zelk._zelk.read_results_rows: the rows of a results file of the zelk command
// (its bytes, header line first) in one pass, for the report. The numbers are read with std::from_chars (the
// C conventions whatever the locale); the class columns come back as strings,
// bytes that are not UTF-8 kept as surrogate escapes. A row that is not of the
// expected form stops the reading, and the caller reads the file again line
// by line, for the message.
#include "module.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace py = pybind11;

namespace {

bool blank(std::string_view line) {
    for (char c : line) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\f' && c != '\v') return false;
    }
    return true;
}

bool number(std::string_view field, double& out) {
    const char* end = field.data() + field.size();
    const auto [ptr, ec] = std::from_chars(field.data(), end, out);
    return ec == std::errc() && ptr == end;
}

py::str text(std::string_view s) {
    PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()),
                                       "surrogateescape");
    if (!o) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(o);
}

// The rows of one piece of the file (whole lines): numbers row by row, the
// class fields, the fields per row of its first row, and whether a row did not
// fit (a field count of its own, a field that is no number).
struct Piece {
    std::vector<double> numbers;
    std::vector<std::string_view> classes;  // true, found per row
    std::size_t rows = 0, width = 0;
    bool bad = false;
};

void readPiece(std::string_view text, std::size_t dim, Piece& piece) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < text.size() && !piece.bad) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (blank(line)) continue;
        fields.clear();
        for (std::size_t start = 0;;) {
            const std::size_t tab = line.find('\t', start);
            fields.push_back(line.substr(
                start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
            if (tab == std::string_view::npos) break;
            start = tab + 1;
        }
        if (piece.rows++ == 0) piece.width = fields.size();
        if (fields.size() != piece.width || piece.width < dim + 4) {
            piece.bad = true;
            break;
        }
        for (std::size_t j = 0; j < piece.width && !piece.bad; ++j) {
            if (j == dim || j == dim + 1) continue;
            double v;
            piece.bad = !number(fields[j], v);
            piece.numbers.push_back(v);
        }
        piece.classes.push_back(fields[dim]);
        piece.classes.push_back(fields[dim + 1]);
    }
}

// (numbers: rows x (dim + classes + 1), true classes, found classes, False) or,
// when a row does not fit, (None, None, None, True). Pieces of the file of
// about 4 MB are read on threads of their own.
py::tuple readResultsRows(const py::bytes& data, long dimArg) {
    if (dimArg < 0) throw py::value_error("dim must not be negative");
    const std::size_t dim = static_cast<std::size_t>(dimArg);
    char* bytes = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(data.ptr(), &bytes, &size) != 0) throw py::error_already_set();
    std::vector<Piece> pieces;
    bool bad = false;
    std::size_t rows = 0, width = 0;
    {
        py::gil_scoped_release release;
        const std::string_view all(bytes, static_cast<std::size_t>(size));
        std::size_t pos = all.find('\n');  // after the header line
        pos = pos == std::string_view::npos ? all.size() : pos + 1;
        const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
        const std::size_t count =
            std::clamp<std::size_t>((all.size() - pos) >> 22, 1, std::min<std::size_t>(cores, 8));
        std::vector<std::string_view> texts;
        for (std::size_t i = 0; i < count && pos < all.size(); ++i) {
            std::size_t end = i + 1 == count ? all.size()
                                             : pos + (all.size() - pos) / (count - i);
            end = all.find('\n', std::min(end, all.size() - 1));
            end = end == std::string_view::npos ? all.size() : end + 1;
            texts.push_back(all.substr(pos, end - pos));
            pos = end;
        }
        pieces.resize(texts.size());
        std::vector<std::thread> threads;
        for (std::size_t i = 1; i < texts.size(); ++i) {
            threads.emplace_back(readPiece, texts[i], dim, std::ref(pieces[i]));
        }
        if (!texts.empty()) readPiece(texts[0], dim, pieces[0]);
        for (auto& t : threads) t.join();
        for (const Piece& piece : pieces) {
            if (!piece.rows) continue;
            if (!width) width = piece.width;
            bad = bad || piece.bad || piece.width != width;
            rows += piece.rows;
        }
    }
    const std::size_t columns = width ? width - 2 : 0;
    if (bad) return py::make_tuple(py::none(), py::none(), py::none(), true);
    py::array_t<double> out({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(columns)});
    double* o = out.mutable_data();
    for (const Piece& piece : pieces) {
        std::copy(piece.numbers.begin(), piece.numbers.end(), o);
        o += piece.numbers.size();
    }
    // The rows are numbered 1, 2, ... in the last column.
    const double* numbers = out.data();
    for (std::size_t r = 0; r < rows; ++r) {
        if (numbers[r * columns + columns - 1] != static_cast<double>(r + 1)) {
            return py::make_tuple(py::none(), py::none(), py::none(), true);
        }
    }
    // One string object per distinct class word.
    std::unordered_map<std::string_view, py::str> words;
    auto word = [&words](std::string_view s) {
        auto it = words.find(s);
        if (it == words.end()) it = words.emplace(s, text(s)).first;
        return it->second;
    };
    py::list trueClasses(rows), foundClasses(rows);
    std::size_t r = 0;
    for (const Piece& piece : pieces) {
        for (std::size_t i = 0; i < piece.rows; ++i, ++r) {
            trueClasses[r] = word(piece.classes[2 * i]);
            foundClasses[r] = word(piece.classes[2 * i + 1]);
        }
    }
    return py::make_tuple(out, trueClasses, foundClasses, false);
}

} // namespace

void bindResults(py::module_& m) {
    m.def("read_results_rows", &readResultsRows, py::arg("data"), py::arg("dim"));
}
