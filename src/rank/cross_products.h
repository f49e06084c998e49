// The cross products of a block of test rows with a run of learning rows,
// which the Euclidean keys of many inputs are built on (product_keys.cpp).
//
// Each product is a sum of the rows' products in some order, with or without
// fused multiply-adds, depending on the machine: the bound of product_keys'
// proof holds for every such order. On one machine the same rows always give
// the same value (no threads, no order that depends on the block).
#ifndef ZELK_RANK_CROSS_PRODUCTS_H
#define ZELK_RANK_CROSS_PRODUCTS_H

#include <vector>

namespace zelk::rank {

// The products of a block of test rows with runs of learning rows, with the
// room they need kept for the next block.
class CrossProducts {
public:
    // The test rows of the products to come: `count` rows of `dim` inputs
    // (copied).
    void setTests(const double* const* tests, long count, long dim);

    // out[b * m + j] = the sum over k < dim of test row b's k-th value times
    // learn[j * rowLen + k], for every test row b and j < m. Reads no value
    // outside the rows' first dim. `ahead`, when given, holds `aheadValues`
    // values that the next call reads (the next learning rows): asked of the
    // memory while these are multiplied.
    void multiply(const double* learn, long rowLen, long m, double* out,
                  const double* ahead = nullptr, long aheadValues = 0);

    // The product of one test row with one learning row (dim inputs each),
    // bit for bit as multiply() makes it.
    static double product(const double* test, const double* learn, long dim);

private:
    long count_ = 0;
    long dim_ = 0;
    long stride_ = 4; // the packed rows' length: dim rounded up to four
    double* tests_ = nullptr; // inside testRoom_
    std::vector<double> testRoom_, learnRoom_, accRoom_;
};

} // namespace zelk::rank

#endif // ZELK_RANK_CROSS_PRODUCTS_H
