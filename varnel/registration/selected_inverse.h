// varnel/registration/selected_inverse.h: the entries of the inverse of a
// sparse symmetric positive definite matrix that lie on the pattern of its
// LDLᵀ factor, read from the factor alone (Takahashi's recurrences): every
// diagonal entry and every entry (i, j) whose unknowns the factor couples,
// which includes every nonzero of the matrix itself. One sweep from the last
// column of the factor to its first, of the order of the factorisation's
// work (the sum of its columns' squared lengths; a few times its time, the
// sums kept in long double so that near-singular systems lose no more
// digits than solves do), where reading the same entries by solves costs a
// solve per column. Inside varnel_core and its tests only (it carries Eigen).
#pragma once

#include <vector>

#include <Eigen/Sparse>
#include <Eigen/SparseCholesky>

namespace varnel {

using SparseFactor = Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>>;

// The inverse Q = A⁻¹ of the matrix A that a factor holds, on the factor's
// pattern, in the factor's own order of the unknowns.
struct SelectedInverse {
    std::vector<int> order;                   // unknown -> its place in the factor
    std::vector<int> start, row;              // the factor's columns: rows start[j] .. start[j+1]
    std::vector<int> root;                    // by place: the last place of its connected part
    std::vector<long double> lower, diagonal; // Q at those places, and Q's diagonal by place
};

// The selected inverse of a successful factorisation (the factor's
// permutation applied, any fill-reducing order will do).
SelectedInverse selectedInverse(const SparseFactor &factor);

// Q(u, v) in `value` when the factor's pattern holds it, and 0 where the
// matrix leaves u and v in unconnected parts; false otherwise (then `value`
// is untouched: Q(u, v) is in general not 0 there, a solve gives it).
bool inverseEntry(const SelectedInverse &q, int u, int v, double &value);

} // namespace varnel
