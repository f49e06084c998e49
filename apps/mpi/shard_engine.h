// The classification step of a sharded run (zelk-mpi with Shard=1): every
// process holds one contiguous range of the learning rows, fitted with the
// whole set's statistics, and every process takes part in every test row
// (the exchange of shard_exchange.h); rank 0 commits each row through the
// task's hooks, so the task's output is that of one process. Stop signals,
// absent processes and Resume=1 as MpiEngine has them.
#ifndef ZELK_MPI_SHARD_ENGINE_H
#define ZELK_MPI_SHARD_ENGINE_H

#include "mpi/mpi_engine.h"
#include "mpi/shard_loading.h"

#include <mpi.h>

namespace zelk_mpi {

// Where a process's part comes from.
enum class ShardSource {
    // loadShard: each process reads only its range of the learning file
    // (file types 0 and 1 and CSV; type 2 as Slice)
    Load,
    // every process loads the whole file and keeps its range (a check of the
    // exchange on its own)
    Slice,
};

class ShardEngine final : public MpiEngine, private zelk::task::LearningSource {
public:
    ShardEngine(MPI_Comm comm, ShardSource source);


    zelk::task::LearningSource* learningSource() override { return this; }

    void classify(const zelk::Classifier& fitted, zelk::MatrixView test, double* out,
                  const zelk::RowControl& control) override;

private:
    bool loads(const zelk::task::FileTaskSettings& s) const override;
    void load(const zelk::task::FileTaskSettings& s, bool speak, zelk::task::TaskData& d,
              std::vector<double>& rowWeights,
              std::vector<zelk::input::UnknownClass>& unknown) override;
    std::unique_ptr<zelk::Classifier> fit(const zelk::task::FileTaskSettings& s,
                                          zelk::task::TaskData& d,
                                          std::vector<double>& rowWeights, bool speak) override;

    ShardSource source_;
    int size_ = 1;
    zelk::classifier::FitRows::WholeSet whole_; // of this process's part
};

// The part of process `rank` of `size` when every process holds the whole
// loaded learning set `d` and its weights: rows rank * n / size up to
// (rank + 1) * n / size. `whole` is the WholeSet of the whole fit.
ShardPart slicePart(const zelk::task::TaskData& d, const std::vector<double>& rowWeights,
                    const zelk::classifier::FitRows::WholeSet& whole, int rank, int size);

} // namespace zelk_mpi

#endif // ZELK_MPI_SHARD_ENGINE_H
