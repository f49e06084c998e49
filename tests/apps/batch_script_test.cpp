// The example batch script that resubmits itself after its time limit, run
// with stand-ins for srun, sbatch and scontrol: when it submits itself again,
// and with what.
#include "test_support.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

using zelktest::readFile;
using zelktest::runCommand;
using zelktest::writeFile;

TEST(BatchScript, SubmitsItselfAgainOnlyAfterAStopBySignal) {
    struct Case {
        const char* name;
        int runStatus;     // what the run under srun ends with
        const char* ctrl;  // the stop file, or null
        const char* args;  // the script's arguments
        const char* submitted; // sbatch's arguments, or "" for none
    };
    const Case cases[] = {
        {"done", 0, nullptr, "", ""},
        {"stopped by the time limit's signal", 5, nullptr, "", "SCRIPT 1 2"},
        {"stopped again in the third job", 5, nullptr, "1 3", "SCRIPT 1 4"},
        {"stopped through the stop file", 5, "stop\n", "", ""},
        {"a stop file that says go", 5, "go\n", "", "SCRIPT 1 2"},
        {"stopped in the last job allowed", 5, nullptr, "1 20", ""},
        {"failed", 1, nullptr, "", ""},
    };
    const std::string script = std::string(ZELK_EXAMPLES_DIR) + "/zelk-batch.sh";
    for (const Case& c : cases) {
        zelktest::TempDir dir;
        std::filesystem::create_directory("bin");
        // srun records the run's arguments and ends with the case's status.
        writeFile("bin/srun", "#!/bin/bash\necho \"$*\" >srun.txt\nexit " +
                                  std::to_string(c.runStatus) + "\n");
        writeFile("bin/sbatch", "#!/bin/bash\necho \"$*\" >sbatch.txt\n");
        writeFile("bin/scontrol", "#!/bin/bash\necho \"   Command=SCRIPT\"\n");
        writeFile("SCRIPT", "");
        runCommand("chmod +x bin/*");
        if (c.ctrl != nullptr) writeFile("ctrl", c.ctrl);
        const auto r = runCommand("PATH=$PWD/bin:$PATH SLURM_SUBMIT_DIR=$PWD SLURM_JOB_ID=7 "
                                  "SLURM_CPUS_PER_TASK=4 bash " + script + " " + c.args +
                                  " 2>err.txt");
        EXPECT_EQ(r.exitCode, c.runStatus) << c.name;
        const std::string resume = std::string(c.args).empty() ? "Resume=0" : "Resume=1";
        EXPECT_NE(readFile("srun.txt").find("--cpus-per-task=4"), std::string::npos) << c.name;
        EXPECT_NE(readFile("srun.txt").find(resume), std::string::npos) << c.name;
        const bool submitted = std::filesystem::exists("sbatch.txt");
        const std::string expected = *c.submitted ? std::string(c.submitted) + "\n" : "";
        EXPECT_EQ(submitted ? readFile("sbatch.txt") : "", expected) << c.name;
    }
}

} // namespace
