// varnel/registration/survey_statistics.h: what the survey adjustment
// says of its own fit: the inner deviations of the scans, and the global
// test, the w-tests of the pairs and the loops' misclosures.
#pragma once

#include <vector>

#include "varnel/registration/network_test.h"
#include "varnel/registration/survey_adjustment.h"
#include "varnel/registration/survey_network.h"
#include "varnel/setup/run_state.h"

namespace varnel {

// The global test, the w-tests and the loops, from the solution and its covariances.
NetworkTest testNetwork(const RunState &run, const std::vector<int> &index, int perScan,
                        const NetworkSolution &solution, const std::vector<PairBlock> &blocks,
                        const std::vector<ScanPrior> &priors, const NetworkCovariances &c);

// The inner deviations: the pairs alone, each connected part of the survey
// held by one scan (as a minimal datum) and then carried over to the inner
// constraints of its positions by the S-transformation
// Q_inner = S Q Sᵀ, S = I − G (GᵀWG)⁻¹ GᵀW, G the part's shifts (and with
// ADJUSTXY 1 its turn about its centroid), W 1 on the positions, 0 on yaws.
void innerDeviations(const RunState &run, const std::vector<int> &index, int perScan, int unknowns,
                     const Eigen::VectorXd &x, const std::vector<PairBlock> &blocks,
                     std::vector<ScanSigma> &sigmas);

} // namespace varnel
