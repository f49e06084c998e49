// The cross products of a block of test rows with a run of learning rows,
// which the Euclidean keys of many inputs are built on (product_keys.cpp).
//
// Each product is a sum of the rows' products in some order, with or without
// fused multiply-adds, depending on the machine: the bound of product_keys'
// proof holds for every such order. On one machine the same rows always give
// the same value (no threads, no order that depends on the block).
#ifndef ZELK_RANK_CROSS_PRODUCTS_H
#define ZELK_RANK_CROSS_PRODUCTS_H

namespace zelk::rank {

// out[b * m + j] = the sum over k < dim of tests[b][k] * learn[j * rowLen + k],
// for b < count and j < m. Reads no value outside the rows' first dim.
void crossProducts(const double* const* tests, long count, const double* learn, long rowLen,
                   long m, long dim, double* out);

} // namespace zelk::rank

#endif // ZELK_RANK_CROSS_PRODUCTS_H
