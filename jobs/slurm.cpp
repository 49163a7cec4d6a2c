// Job scripts of a sharded run on a Slurm cluster, and their submission.
#include "jobs/slurm.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include <sys/wait.h>

#include "io/errors.hpp"
#include "jobs/shard.hpp"

namespace ul::jobs::slurm {

namespace detail {

std::string join_command(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += ' ';
    out += shell_quote(w);
  }
  return out;
}

// A shell variable name made of the step name.
std::string variable(const std::string& name) {
  std::string v;
  for (char c : name) v += (std::isalnum(static_cast<unsigned char>(c)) != 0) ? c : '_';
  return v;
}

// "1-3,5,7-8" for the sorted task numbers.
std::string array_ranges(const std::vector<int>& tasks) {
  std::string out;
  for (std::size_t i = 0; i < tasks.size();) {
    std::size_t e = i;
    while (e + 1 < tasks.size() && tasks[e + 1] == tasks[e] + 1) ++e;
    if (!out.empty()) out += ',';
    out += std::to_string(tasks[i]);
    if (e > i) out += '-' + std::to_string(tasks[e]);
    i = e + 1;
  }
  return out;
}

void header(std::string& out, const Plan& plan, const std::string& job_name, const std::string& log,
            int cpus, const std::string& time, long memory_mb, const SiteOptions& site) {
  out += "#SBATCH --job-name=" + job_name + "\n";
  out += "#SBATCH --cpus-per-task=" + std::to_string(cpus) + "\n";
  out += "#SBATCH --mem=" + std::to_string(memory_mb) + "M\n";
  out += "#SBATCH --time=" + (site.time_limit.empty() ? time : site.time_limit) + "\n";
  out += "#SBATCH --output=" + (plan.dir / "logs" / log).string() + "\n";
  out += "#SBATCH --open-mode=append\n";
  if (!site.partition.empty()) out += "#SBATCH --partition=" + site.partition + "\n";
  if (!site.account.empty()) out += "#SBATCH --account=" + site.account + "\n";
  for (const auto& e : site.extra) out += "#SBATCH " + e + "\n";
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string run_record(const Plan& plan) {
  std::string out = "# The run in this directory (a resubmission must have the same steps and commands)\n";
  for (const auto& s : plan.steps) {
    out += "step " + s.name + " tasks " + std::to_string(s.tasks) + "\n";
    if (s.tasks > 0) out += "  task:  " + join_command(s.task_command) + "\n";
    out += "  merge: " + join_command(s.merge_command) + "\n";
    if (!s.workdir.empty()) out += "  in:    " + shell_quote(s.workdir.string()) + "\n";
    if (!s.result_file.empty()) out += "  output: " + shell_quote(s.result_file.string()) + "\n";
  }
  return out;
}

}  // namespace detail

std::string shell_quote(const std::string& s) {
  const bool plain = !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return std::isalnum(c) != 0 || std::string_view("-_./=:,+@%").find(static_cast<char>(c)) != std::string_view::npos;
  });
  if (plain) return s;
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string time_for(double core_seconds, int cpus) {
  const double wall = 2.0 * std::max(core_seconds, 0.0) / std::max(cpus, 1) + 600.0;
  const long minutes = static_cast<long>(std::ceil(wall / 60.0));
  const long days = minutes / (24 * 60);
  const long hours = (minutes / 60) % 24;
  const long mins = minutes % 60;
  char buf[32];
  if (days > 0) {
    std::snprintf(buf, sizeof buf, "%ld-%02ld:%02ld:00", days, hours, mins);
  } else {
    std::snprintf(buf, sizeof buf, "%02ld:%02ld:00", hours, mins);
  }
  return buf;
}

long memory_mb_for(double memory_mb) {
  return std::max(1024L, static_cast<long>(std::ceil(1.5 * memory_mb / 64.0)) * 64);
}

std::string array_script(const Plan& plan, const Step& step, const SiteOptions& site) {
  const std::string n = std::to_string(step.tasks);
  std::string out = "#!/bin/bash\n";
  out += "# Step " + step.name + ": task K of the array computes shard K/" + n +
         " and writes its partial results\n# into " + (plan.dir / "shards").string() +
         " (a task run again writes the same bytes).\n";
  detail::header(out, plan, "ul-" + step.name, step.name + "-%A_%a.out", site.cpus_per_task,
                 time_for(step.task_core_seconds, site.cpus_per_task), memory_mb_for(step.task_memory_mb), site);
  out += "#SBATCH --array=1-" + n + "\n";
  out += "#SBATCH --requeue\n";
  out += "set -euo pipefail\n";
  if (!step.workdir.empty()) out += "cd " + shell_quote(step.workdir.string()) + "\n";
  out += "exec " + detail::join_command(step.task_command) + " \\\n    --threads \"${SLURM_CPUS_PER_TASK:-" +
         std::to_string(site.cpus_per_task) + "}\" --shard \"${SLURM_ARRAY_TASK_ID}/" + n + "\" --shard-dir " +
         shell_quote((plan.dir / "shards").string()) + "\n";
  return out;
}

std::string merge_script(const Plan& plan, const Step& step, const SiteOptions& site) {
  const std::string done = shell_quote((plan.dir / (step.name + ".done")).string());
  std::string out = "#!/bin/bash\n";
  if (step.tasks > 0) {
    out += "# Step " + step.name + ": merges the partial results of the " + std::to_string(step.tasks) +
           " tasks (the merge checks that every one\n# is there and was made with the same options) and writes the result.\n";
  } else {
    out += "# Step " + step.name + ": one job.\n";
  }
  detail::header(out, plan, "ul-" + step.name + (step.tasks > 0 ? "-merge" : ""), step.name + "-%j.out",
                 site.cpus_per_task, time_for(step.merge_core_seconds, site.cpus_per_task),
                 memory_mb_for(step.merge_memory_mb), site);
  out += "set -euo pipefail\n";
  out += "rm -f " + done + "\n";
  if (!step.workdir.empty()) out += "cd " + shell_quote(step.workdir.string()) + "\n";
  out += detail::join_command(step.merge_command) + " \\\n    --threads \"${SLURM_CPUS_PER_TASK:-" +
         std::to_string(site.cpus_per_task) + "}\"";
  if (!step.result_file.empty()) {
    // The output under a name of this job's own, renamed once it is complete.
    const std::string result = shell_quote(step.result_file.string());
    const std::string tmp = result + ".tmp.\"${SLURM_JOB_ID:-$$}\"";
    out += " > " + tmp + "\nmv -f " + tmp + " " + result;
  }
  out += "\n";
  out += "echo \"merged by job ${SLURM_JOB_ID:-?}\" > " + done + "\n";
  return out;
}

StepState step_state(const Plan& plan, const Step& step) {
  StepState s;
  s.done = std::filesystem::exists(plan.dir / (step.name + ".done"));
  for (int k = 0; k < step.tasks; ++k) {
    const bool all = std::all_of(step.shard_stages.begin(), step.shard_stages.end(), [&](const std::string& st) {
      return std::filesystem::exists(shard_file(plan.dir / "shards", st, k, step.tasks));
    });
    if (!all) s.missing_tasks.push_back(k + 1);
  }
  return s;
}

std::string submit_script(const Plan& plan, const std::vector<StepState>& states, const SiteOptions& site) {
  std::string out = "#!/bin/bash\n";
  out += "# Submits what is left of the run in this directory, each step after the one before it\n";
  out += "# (afterok; a job whose dependency fails is removed: --kill-on-invalid-dep=yes).\n";
  out += "set -euo pipefail\n";
  out += "cd " + shell_quote(plan.dir.string()) + "\n";
  out += "submit() { local id; id=$(" + shell_quote(site.sbatch) + " --parsable \"$@\"); echo \"${id%%;*}\"; }\n";
  std::string previous;  // the shell variable of the job the next step waits for
  const auto after = [&](const std::string& var) {
    return var.empty() ? std::string() : "--dependency=afterok:$" + var + " --kill-on-invalid-dep=yes ";
  };
  bool any = false;
  for (std::size_t i = 0; i < plan.steps.size(); ++i) {
    const Step& step = plan.steps[i];
    const StepState& st = states[i];
    if (st.done) {
      out += "# " + step.name + ": done\n";
      continue;
    }
    any = true;
    const std::string v = detail::variable(step.name);
    std::string array_var;
    if (step.tasks > 0 && !st.missing_tasks.empty()) {
      const bool all = static_cast<int>(st.missing_tasks.size()) == step.tasks;
      out += "# " + step.name + ": " + (all ? "all " + std::to_string(step.tasks) + " tasks" :
                                              "tasks " + detail::array_ranges(st.missing_tasks) + " of " +
                                                  std::to_string(step.tasks)) + ", then the merge\n";
      out += v + "_array=$(submit " + after(previous) + "--array=" + detail::array_ranges(st.missing_tasks) + " " +
             step.name + ".array.sbatch)\n";
      array_var = v + "_array";
    } else if (step.tasks > 0) {
      out += "# " + step.name + ": every partial result is there; the merge\n";
    } else {
      out += "# " + step.name + "\n";
    }
    out += v + "_merge=$(submit " + after(array_var.empty() ? previous : array_var) + step.name + ".merge.sbatch)\n";
    const std::string what = array_var.empty() ? (step.tasks > 0 ? " merge job $" : " job $")
                                               : " array job $" + array_var + ", merge job $";
    out += "echo \"" + step.name + ":" + what + v + "_merge\" | tee -a jobs.txt\n";
    previous = v + "_merge";
  }
  if (!any) out += "echo 'nothing left to submit: every step is done'\n";
  return out;
}

std::string self_path() {
  std::error_code ec;
  const auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw FatalError("cannot find the path of the running program: " + ec.message());
  return p.string();
}

int run_plan(const Plan& plan, const SiteOptions& site, Action action) {
  std::error_code ec;
  std::filesystem::create_directories(plan.dir / "logs", ec);
  if (!ec) std::filesystem::create_directories(plan.dir / "shards", ec);
  if (ec) throw FatalError("cannot create the run directory " + plan.dir.string() + ": " + ec.message());
  const auto record_file = plan.dir / "run.txt";
  const std::string record = detail::run_record(plan);
  if (std::filesystem::exists(record_file)) {
    const std::string old = detail::read_file(record_file);
    if (old != record) {
      throw FatalError("run directory " + plan.dir.string() +
                       " holds a run with other steps or options (see its run.txt); use another directory");
    }
    if (action == Action::submit) {
      throw FatalError("run directory " + plan.dir.string() +
                       " already holds this run; complete it with --slurm-resubmit, or use another directory");
    }
  } else if (action == Action::resubmit) {
    throw FatalError("run directory " + plan.dir.string() + " holds no run (no run.txt) to resubmit");
  }
  std::vector<StepState> states;
  for (const auto& step : plan.steps) {
    if (step.tasks > 0) write_text_file(plan.dir / (step.name + ".array.sbatch"), array_script(plan, step, site));
    write_text_file(plan.dir / (step.name + ".merge.sbatch"), merge_script(plan, step, site));
    states.push_back(action == Action::resubmit ? step_state(plan, step) : StepState{false, {}});
    if (action != Action::resubmit) {
      for (int k = 1; k <= step.tasks; ++k) states.back().missing_tasks.push_back(k);
    }
  }
  const auto submit_file = plan.dir / "submit.sh";
  write_text_file(submit_file, submit_script(plan, states, site));
  write_text_file(record_file, record);
  if (action == Action::print) {
    for (const auto& step : plan.steps) {
      for (const char* kind : {".array.sbatch", ".merge.sbatch"}) {
        const auto f = plan.dir / (step.name + kind);
        if (step.tasks == 0 && std::string_view(kind) == ".array.sbatch") continue;
        std::printf("==> %s <==\n%s\n", f.string().c_str(), detail::read_file(f).c_str());
      }
    }
    std::printf("==> %s <==\n%s", submit_file.string().c_str(), detail::read_file(submit_file).c_str());
    std::printf("\nnot submitted; to submit: bash %s\n", shell_quote(submit_file.string()).c_str());
    return 0;
  }
  std::fflush(stdout);
  const int status = std::system(("bash " + shell_quote(submit_file.string())).c_str());
  if (status == -1) throw FatalError("cannot run " + submit_file.string());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw FatalError("submission failed: " + submit_file.string() + " exited with status " +
                     std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) +
                     " (jobs already submitted are listed in " + (plan.dir / "jobs.txt").string() + ")");
  }
  return 0;
}

}  // namespace ul::jobs::slurm
