#include "varnel/registration/selected_inverse.h"

#include <algorithm>

namespace varnel {

namespace {

// The first place of rows [from, end) (ascending) not below `row`: by
// doubling steps from `from`, as the rows sought lie close together.
std::vector<int>::const_iterator after(std::vector<int>::const_iterator from,
                                       std::vector<int>::const_iterator end, int row) {
    ptrdiff_t step = 1;
    while (step < end - from && from[step - 1] < row)
        step *= 2;
    return std::lower_bound(from + step / 2, from + std::min(step, end - from), row);
}

} // namespace

SelectedInverse selectedInverse(const SparseFactor &factor) {
    const Eigen::SparseMatrix<double> &L = factor.matrixL().nestedExpression();
    const Eigen::VectorXd &d = factor.vectorD();
    const int n = static_cast<int>(L.cols());
    SelectedInverse q;
    q.order.resize(n);
    const auto &P = factor.permutationP();
    for (int u = 0; u < n; ++u)
        q.order[u] = P.size() > 0 ? P.indices()[u] : u;
    // the strictly lower part of each column, its rows ascending as the
    // factorisation appends them
    q.start.assign(n + 1, 0);
    for (int j = 0; j < n; ++j) {
        int count = 0;
        for (Eigen::SparseMatrix<double>::InnerIterator it(L, j); it; ++it)
            count += it.row() > j;
        q.start[j + 1] = q.start[j] + count;
    }
    q.row.resize(q.start[n]);
    std::vector<double> l(q.start[n]);
    for (int j = 0; j < n; ++j) {
        int p = q.start[j];
        for (Eigen::SparseMatrix<double>::InnerIterator it(L, j); it; ++it)
            if (it.row() > j) {
                q.row[p] = static_cast<int>(it.row());
                l[p++] = it.value();
            }
    }
    // the elimination tree's parent of a place is its column's first row;
    // a tree is a connected part of the matrix
    q.root.resize(n);
    for (int j = n - 1; j >= 0; --j)
        q.root[j] = q.start[j] < q.start[j + 1] ? q.root[q.row[q.start[j]]] : j;
    q.lower.assign(q.start[n], 0.0L);
    q.diagonal.assign(n, 0.0L);
    // Q = L⁻ᵀ D⁻¹ L⁻¹ gives, for column j and its rows k > j,
    //   Q(i, j) = −Σ_k L(k, j) Q(i, k) for i among those rows,
    //   Q(j, j) = 1 / D(j) − Σ_k L(k, j) Q(k, j),
    // and every Q(i, k) it reads lies in column min(i, k), already done.
    // Column j's rows after k are among column k's rows (the factor's fill
    // closes them), so each is found there by a search from the last one
    // found: time of the order of the factorisation's, however long the
    // columns of the separators above grow.
    for (int j = n - 1; j >= 0; --j) {
        const int first = q.start[j], last = q.start[j + 1];
        for (int a = first; a < last; ++a) {
            const int k = q.row[a];
            // Q(k, j), kept in a register while its terms come in
            long double Qkj = q.lower[a] - l[a] * q.diagonal[k];
            auto from = q.row.cbegin() + q.start[k];
            const auto end = q.row.cbegin() + q.start[k + 1];
            for (int b = a + 1; b < last; ++b) {
                from = after(from, end, q.row[b]);
                if (from == end)
                    break;
                if (*from != q.row[b])
                    continue;
                const long double Qik = q.lower[from - q.row.cbegin()];
                q.lower[b] -= l[a] * Qik; // Q(i, j) by Q(i, k), i > k
                Qkj -= l[b] * Qik;        // Q(k, j) by Q(k, i) = Q(i, k)
            }
            q.lower[a] = Qkj;
        }
        long double sum = 0;
        for (int a = first; a < last; ++a)
            sum += l[a] * q.lower[a];
        q.diagonal[j] = 1.0L / d[j] - sum;
    }
    return q;
}

bool inverseEntry(const SelectedInverse &q, int u, int v, double &value) {
    int i = q.order[u], j = q.order[v];
    if (i == j) {
        value = static_cast<double>(q.diagonal[i]);
        return true;
    }
    if (i < j)
        std::swap(i, j);
    const auto begin = q.row.begin() + q.start[j], end = q.row.begin() + q.start[j + 1];
    const auto at = std::lower_bound(begin, end, i);
    if (at == end || *at != i) {
        if (q.root[i] == q.root[j])
            return false;
        value = 0;
        return true;
    }
    value = static_cast<double>(q.lower[at - q.row.begin()]);
    return true;
}

} // namespace varnel
