# scripts/lib.sh: shared by scripts/test and scripts/demo. Makes sure the build
# prerequisites are on the machine: installs them with apt-get when run as
# root, or prints the exact command to run.

# Installs (as root) or names (otherwise) the Debian packages of the missing
# prerequisites. "test" adds what the tests and benchmarks need, "test fuzz"
# also clang's libFuzzer. Returns non-zero when something is still missing.
need_packages() {
    local missing=()
    command -v cmake >/dev/null 2>&1 || missing+=(cmake)
    command -v g++ >/dev/null 2>&1 || missing+=(g++)
    command -v make >/dev/null 2>&1 || missing+=(make)
    [ -f /usr/include/eigen3/Eigen/Dense ] || missing+=(libeigen3-dev)
    [ -f /usr/include/proj.h ] || missing+=(libproj-dev)
    # The dense solver's k-d trees (header only).
    [ -f /usr/include/nanoflann.hpp ] || missing+=(libnanoflann-dev)
    # The programs' command lines (CLI11, header only) and their man pages.
    [ -f /usr/include/CLI/CLI.hpp ] || missing+=(libcli11-dev)
    command -v help2man >/dev/null 2>&1 || missing+=(help2man)
    # The survey report writes its pictures with libpng.
    [ -f /usr/include/png.h ] || missing+=(libpng-dev)
    # varnel's run record and the report's reading of it (JSON, header only).
    [ -f /usr/include/nlohmann/json.hpp ] || missing+=(nlohmann-json3-dev)
    # The survey report's 3D view takes three.js from npm (need_npm_view).
    command -v npm >/dev/null 2>&1 || missing+=(npm)
    # SHA-256 digests in the result files of varnel's pair jobs (libcrypto).
    [ -f /usr/include/openssl/evp.h ] || missing+=(libssl-dev)
    # Content hashes of point files, pair results and a run's outputs (xxHash).
    [ -f /usr/include/xxhash.h ] || missing+=(libxxhash-dev)
    # The XML section of E57 files, read and written by tarvik and varnel.
    [ -f /usr/include/pugixml.hpp ] || missing+=(libpugixml-dev)
    if [ "${1:-}" = "test" ]; then
        [ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
        [ -f /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
        # The real-data tests cut their surveys with the shared cutting tool (Python 3).
        command -v python3 >/dev/null 2>&1 || missing+=(python3)
        # GNU time: bench/pair_memory.sh reads the peak resident memory of each run from it.
        [ -x /usr/bin/time ] || missing+=(time)
        # The package test: cpack's .deb generator works out dependencies with dpkg-shlibdeps.
        command -v dpkg-shlibdeps >/dev/null 2>&1 || missing+=(dpkg-dev)
        command -v clang-format-14 >/dev/null 2>&1 || command -v clang-format >/dev/null 2>&1 || missing+=(clang-format)
        # The independent readers of varnel's exports: CloudCompare (PLY) and node with npm (LAS).
        command -v CloudCompare >/dev/null 2>&1 || missing+=(cloudcompare)
        # The survey report's checkers: its page in a headless browser, its SVG
        # plot parsed (xmllint) and rendered to pixels (rsvg-convert).
        command -v chromium >/dev/null 2>&1 || missing+=(chromium)
        command -v rsvg-convert >/dev/null 2>&1 || missing+=(librsvg2-bin)
        command -v xmllint >/dev/null 2>&1 || missing+=(libxml2-utils)
        if [ "${2:-}" = "fuzz" ]; then
            command -v clang++-14 >/dev/null 2>&1 || command -v clang++ >/dev/null 2>&1 || missing+=(clang-14)
            ls /usr/lib/llvm-14/lib/clang/14*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || missing+=(libclang-rt-14-dev)
        fi
    fi
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
        echo "Installing missing build prerequisites: ${missing[*]}"
        if apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"; then
            return 0
        fi
        echo "apt-get could not install: ${missing[*]}" >&2
        return 1
    fi
    echo "Missing build prerequisites: ${missing[*]}. Install them with:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    return 1
}

# Optional, for the one-machine Slurm cluster of tests/cluster/ only (the rest
# of the tests never need it): Debian's Slurm (slurmctld, slurmd and the
# client commands) and munge. Installs them as root, or names the command.
need_cluster_packages() {
    local missing=()
    command -v slurmctld >/dev/null 2>&1 || missing+=(slurmctld)
    command -v slurmd >/dev/null 2>&1 || missing+=(slurmd)
    command -v sbatch >/dev/null 2>&1 || missing+=(slurm-client)
    command -v munged >/dev/null 2>&1 || missing+=(munge)
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
        echo "Installing the packages of the local Slurm cluster: ${missing[*]}"
        # No service is started: tests/cluster/local_slurm.sh runs its own daemons.
        if apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
            --no-install-recommends "${missing[@]}"; then
            return 0
        fi
        echo "apt-get could not install: ${missing[*]}" >&2
        return 1
    fi
    echo "The Slurm cluster test needs: sudo apt-get install -y ${missing[*]}" >&2
    return 1
}

# Optional, for bench/open3d_pairs.py only (never needed by scripts/test):
# Debian's Open3D for the system Python. Installs it as root, or names the command.
need_bench_packages() {
    /usr/bin/python3 -c "import open3d" >/dev/null 2>&1 && return 0
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
        apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq python3-open3d
        return
    fi
    echo "bench/open3d_pairs.py needs Open3D: sudo apt-get install -y python3-open3d" >&2
    return 1
}

# Parallel build and test jobs: JOBS from the environment, else 2, so that a
# shared machine stays usable.
build_jobs() { echo "${JOBS:-2}"; }

# Installs the node modules of the tests (loaders.gl, the LAS reader;
# playwright-core and pngjs, which check the survey report's page) into
# build/readers with `npm ci` from tests/readers/package-lock.json (skipped
# when they are there from the same lock file).
need_npm_readers() {
    local dir=build/readers
    if [ -d "$dir/node_modules/@loaders.gl/las" ] && [ -d "$dir/node_modules/playwright-core" ] &&
        [ -d "$dir/node_modules/pngjs" ] && [ -d "$dir/node_modules/web-e57" ] && cmp -s tests/readers/package-lock.json "$dir/package-lock.json"; then
        return 0
    fi
    mkdir -p "$dir"
    cp tests/readers/package.json tests/readers/package-lock.json "$dir/"
    if ! (cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund >/dev/null); then
        echo "npm ci could not install the readers; their tests will skip. By hand:" >&2
        echo "  cp tests/readers/package*.json $dir/ && (cd $dir && npm ci)" >&2
    fi
}

# Installs laz-perf (LASzip's decoder compiled to WebAssembly), which the
# tests use to decode every LAZ file they write or read, into
# build/laz-decoder with `npm ci` from tests/laz/package-lock.json (skipped
# when it is there from the same lock file). Without it those checks skip.
need_npm_laz() {
    local dir=build/laz-decoder
    if [ -d "$dir/node_modules/laz-perf" ] && cmp -s tests/laz/package-lock.json "$dir/package-lock.json"; then
        return 0
    fi
    mkdir -p "$dir"
    cp tests/laz/package.json tests/laz/package-lock.json "$dir/"
    if ! (cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund >/dev/null); then
        echo "npm ci could not install laz-perf; the LAZ decoder checks will skip. By hand:" >&2
        echo "  cp tests/laz/package*.json $dir/ && (cd $dir && npm ci)" >&2
    fi
}

# Installs three.js, the WebGL library of the survey report's 3D view, into
# build/view with `npm ci` from report/view/package-lock.json (skipped when it
# is there from the same lock file). The build copies it beside the programs;
# without it survey_report leaves the 3D view out and says so.
need_npm_view() {
    local dir=build/view
    if [ -f "$dir/node_modules/three/build/three.min.js" ] &&
        cmp -s report/view/package-lock.json "$dir/package-lock.json"; then
        return 0
    fi
    mkdir -p "$dir"
    cp report/view/package.json report/view/package-lock.json "$dir/"
    if ! command -v npm >/dev/null 2>&1 ||
        ! (cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund >/dev/null); then
        echo "npm ci could not install three.js; the survey report will leave its 3D view out. By hand:" >&2
        echo "  cp report/view/package*.json $dir/ && (cd $dir && npm ci)" >&2
    fi
}
