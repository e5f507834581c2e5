#include "varnel/registration/selected_inverse.h"

#include <algorithm>

namespace varnel {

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
    std::vector<int> slot(n, -1); // row -> its place among column j's rows
    for (int j = n - 1; j >= 0; --j) {
        const int first = q.start[j], last = q.start[j + 1];
        for (int a = first; a < last; ++a)
            slot[q.row[a]] = a;
        for (int a = first; a < last; ++a) {
            const int k = q.row[a];
            q.lower[a] -= l[a] * q.diagonal[k];
            for (int p = q.start[k]; p < q.start[k + 1]; ++p) {
                const int b = slot[q.row[p]];
                if (b < 0)
                    continue;
                q.lower[b] -= l[a] * q.lower[p]; // Q(i, j) by Q(i, k), i > k
                q.lower[a] -= l[b] * q.lower[p]; // Q(k, j) by Q(k, i) = Q(i, k)
            }
        }
        long double sum = 0;
        for (int a = first; a < last; ++a) {
            sum += l[a] * q.lower[a];
            slot[q.row[a]] = -1;
        }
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
