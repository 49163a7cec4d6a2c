// Job scripts of a sharded run on a Slurm cluster, and their submission.
#include "jobs/slurm.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>

#include <sys/wait.h>

#include "io/errors.hpp"
#include "io/files.hpp"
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

void header(std::string& out, const Plan& plan, const std::string& job_name, const std::string& log, int cpus,
            const std::string& time, long memory_mb, const SiteOptions& site) {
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

std::string read_file(const std::filesystem::path& file) { return io::read_file(file); }

// Runs a shell command, its standard output into `out` (standard error to
// /dev/null); the exit status, or -1 when it could not be run.
int run_capture(const std::string& command, std::string& out) {
  out.clear();
  std::FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (p == nullptr) return -1;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int status = ::pclose(p);
  return status == -1 || !WIFEXITED(status) ? -1 : WEXITSTATUS(status);
}

// The value of "Key=value" (scontrol's one-line form) or "Key = value"
// (scontrol show config) in `text`; "" when absent.
std::string field(std::string_view text, std::string_view key) {
  for (std::size_t pos = 0; (pos = text.find(key, pos)) != std::string_view::npos; pos += key.size()) {
    if (pos > 0 && text[pos - 1] != ' ' && text[pos - 1] != '\n') continue;
    std::size_t v = pos + key.size();
    while (v < text.size() && text[v] == ' ') ++v;
    if (v >= text.size() || text[v] != '=') continue;
    ++v;
    while (v < text.size() && text[v] == ' ') ++v;
    const std::size_t end = text.find_first_of(" \n", v);
    return std::string(text.substr(v, end == std::string_view::npos ? std::string_view::npos : end - v));
  }
  return "";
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

std::string sibling_command(const SiteOptions& site, std::string_view tool) {
  const std::filesystem::path p(site.sbatch);
  std::string name = p.filename().string();
  const auto at = name.rfind("sbatch");
  if (at == std::string::npos) return std::string(tool);
  name.replace(at, 6, tool);
  return p.has_parent_path() ? (p.parent_path() / name).string() : name;
}

long minutes_of(std::string_view t) {
  if (t == "UNLIMITED" || t == "INFINITE") return -1;
  long days = 0;
  const bool with_days = t.find('-') != std::string_view::npos;
  if (with_days) {
    const auto dash = t.find('-');
    const auto r = std::from_chars(t.data(), t.data() + dash, days);
    if (dash == 0 || r.ec != std::errc() || r.ptr != t.data() + dash) return -2;
    t.remove_prefix(dash + 1);
  }
  std::vector<long> parts;
  for (;;) {
    const auto colon = t.find(':');
    const std::string_view part = t.substr(0, colon);
    long v = 0;
    const auto r = std::from_chars(part.data(), part.data() + part.size(), v);
    if (part.empty() || r.ec != std::errc() || r.ptr != part.data() + part.size() || v < 0) return -2;
    parts.push_back(v);
    if (colon == std::string_view::npos) break;
    t.remove_prefix(colon + 1);
  }
  if (parts.size() > 3) return -2;
  long seconds = 0;
  if (with_days) {
    // D-HH, D-HH:MM, D-HH:MM:SS
    seconds = parts[0] * 3600 + (parts.size() > 1 ? parts[1] * 60 : 0) + (parts.size() > 2 ? parts[2] : 0);
  } else if (parts.size() == 1) {
    seconds = parts[0] * 60;  // MM
  } else if (parts.size() == 2) {
    seconds = parts[0] * 60 + parts[1];  // MM:SS
  } else {
    seconds = parts[0] * 3600 + parts[1] * 60 + parts[2];  // HH:MM:SS
  }
  return days * 24 * 60 + (seconds + 59) / 60;
}

ClusterLimits cluster_limits(const SiteOptions& site) {
  // Asked once per submission command in a process.
  static std::mutex lock;
  static std::map<std::string, ClusterLimits> known;
  const std::lock_guard<std::mutex> hold(lock);
  if (const auto it = known.find(site.sbatch); it != known.end()) return it->second;
  ClusterLimits limits;
  const std::string scontrol = shell_quote(sibling_command(site, "scontrol"));
  std::string out;
  if (detail::run_capture(scontrol + " show config", out) == 0) {
    limits.known = true;
    int n = 0;
    const std::string v = detail::field(out, "MaxArraySize");
    const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
    if (r.ec == std::errc() && n > 0) limits.max_array_size = n;
    if (detail::run_capture(scontrol + " show partition --oneliner", out) == 0) {
      std::istringstream lines(out);
      for (std::string line; std::getline(lines, line);) {
        const std::string name = detail::field(line, "PartitionName");
        if (name.empty()) continue;
        limits.max_minutes[name] = minutes_of(detail::field(line, "MaxTime"));
        if (detail::field(line, "Default") == "YES") limits.default_partition = name;
      }
    }
  }
  known[site.sbatch] = limits;
  return limits;
}

int max_array_tasks(const SiteOptions& site) {
  const ClusterLimits limits = cluster_limits(site);
  return limits.known ? std::max(1, limits.max_array_size - 1) : 1000;
}

std::string time_for(double core_seconds, int cpus) {
  const double wall = 2.0 * std::max(core_seconds, 0.0) / std::max(cpus, 1) + 180.0;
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
  return std::max(512L, static_cast<long>(std::ceil(1.5 * memory_mb / 64.0)) * 64);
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
           " tasks (the merge checks that every one\n# is there and was made with the same options) and writes the "
           "result.\n";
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

void add_queued_jobs(const Plan& plan, const SiteOptions& site, std::vector<StepState>& states) {
  // Every array task on a line of its own: id|name|state|submission directory.
  const std::string squeue = sibling_command(site, "squeue");
  std::string out;
  if (detail::run_capture(shell_quote(squeue) + " -h -r -o '%i|%j|%T|%Z'", out) != 0) {
    throw FatalError("cannot ask " + squeue + " which jobs of the run in " + plan.dir.string() +
                     " are still pending or running; nothing is resubmitted (resubmit once squeue works)");
  }
  std::error_code ec;
  const std::filesystem::path real_dir = std::filesystem::weakly_canonical(plan.dir, ec);
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string x; std::getline(fields, x, '|');) f.push_back(x);
    if (f.size() != 4) continue;
    const std::filesystem::path where(f[3]);
    if (where != plan.dir && where != real_dir) continue;
    // A job that is ending has done what it will do: its partial result is
    // there or it failed.
    if (f[2] == "COMPLETING" || f[2] == "COMPLETED" || f[2] == "FAILED" || f[2] == "CANCELLED" || f[2] == "TIMEOUT" ||
        f[2] == "OUT_OF_MEMORY" || f[2] == "NODE_FAIL" || f[2] == "PREEMPTED") {
      continue;
    }
    for (std::size_t k = 0; k < plan.steps.size(); ++k) {
      const Step& step = plan.steps[k];
      const auto underscore = f[0].find('_');
      if (step.tasks > 0 && f[1] == "ul-" + step.name && underscore != std::string::npos) {
        int task = 0;
        const char* b = f[0].data() + underscore + 1;
        const auto r = std::from_chars(b, f[0].data() + f[0].size(), task);
        if (r.ec == std::errc() && r.ptr == f[0].data() + f[0].size()) states[k].queued_tasks[task] = f[0];
      } else if (f[1] == "ul-" + step.name + (step.tasks > 0 ? "-merge" : "") && underscore == std::string::npos) {
        states[k].queued_merge = f[0];
      }
    }
  }
}

std::string submit_script(const Plan& plan, const std::vector<StepState>& states, const SiteOptions& site) {
  std::string out = "#!/bin/bash\n";
  out += "# Submits what is left of the run in this directory, each step after the one before it\n";
  out += "# (afterok; a job whose dependency fails is removed: --kill-on-invalid-dep=yes). Every sbatch\n";
  out += "# call is checked: a failed one stops the submission with sbatch's own message, the jobs\n";
  out += "# submitted before it are cancelled, and the exit status is 1. jobs.txt gets the job ids once\n";
  out += "# every job is submitted.\n";
  out += "set -euo pipefail\n";
  out += "cd " + shell_quote(plan.dir.string()) + "\n";
  out += "submitted=\"\"\n";
  out +=
      "fail() {\n"
      "  echo \"submit.sh: $1\" >&2\n"
      "  if [[ -n $submitted ]]; then\n"
      "    echo \"submit.sh: cancelling the jobs submitted before:$submitted\" >&2\n"
      "    " +
      shell_quote(sibling_command(site, "scancel")) +
      " $submitted || echo \"submit.sh: scancel failed: cancel them by hand\" >&2\n"
      "  fi\n"
      "  exit 1\n"
      "}\n";
  out += "# job VARIABLE OPTION...: sbatch --parsable OPTION...; VARIABLE gets the job id.\n";
  out +=
      "job() {\n"
      "  local variable=$1 id\n"
      "  shift\n"
      "  if ! id=$(" +
      shell_quote(site.sbatch) +
      " --parsable \"$@\"); then\n"
      "    fail \"sbatch $* failed (its message is above); nothing more is submitted\"\n"
      "  fi\n"
      "  id=${id%%;*}\n"
      "  [[ $id =~ ^[0-9]+$ ]] || fail \"sbatch $* gave no job id (\\\"$id\\\")\"\n"
      "  printf -v \"$variable\" %s \"$id\"\n"
      "  submitted+=\" $id\"\n"
      "}\n";
  out += "record=\"\"\n";
  // The dependency of what is submitted next: job ids, or $variables of this script.
  std::vector<std::string> previous;
  const auto after = [](const std::vector<std::string>& ids) {
    if (ids.empty()) return std::string();
    std::string d = "--dependency=afterok";
    for (const auto& id : ids) d += ":" + id;
    return d + " --kill-on-invalid-dep=yes ";
  };
  bool anew = false;  // a step before was submitted again: what of the later ones is queued waits for nothing
  bool any = false;
  bool left_alone = false;
  for (std::size_t i = 0; i < plan.steps.size(); ++i) {
    const Step& step = plan.steps[i];
    const StepState& st = states[i];
    if (st.done) {
      out += "# " + step.name + ": done\n";
      previous.clear();
      continue;
    }
    std::vector<int> tasks;
    std::vector<std::string> queued;  // task job ids the merge still waits for
    for (int t : st.missing_tasks) {
      const auto q = st.queued_tasks.find(t);
      if (q != st.queued_tasks.end() && !anew) {
        queued.push_back(q->second);
      } else {
        tasks.push_back(t);
      }
    }
    if (!anew && tasks.empty() && !st.queued_merge.empty()) {
      out += "# " + step.name + ": still queued or running (merge job " + st.queued_merge + "): left alone\n";
      previous = {st.queued_merge};
      left_alone = true;
      continue;
    }
    any = true;
    const std::string v = detail::variable(step.name);
    std::vector<std::string> merge_after = queued;
    if (step.tasks > 0 && !tasks.empty()) {
      const bool all = static_cast<int>(tasks.size()) == step.tasks;
      out += "# " + step.name + ": " +
             (all ? "all " + std::to_string(step.tasks) + " tasks"
                  : "tasks " + detail::array_ranges(tasks) + " of " + std::to_string(step.tasks)) +
             (queued.empty() ? "" : " (" + std::to_string(queued.size()) + " more still queued)") +
             ", then the merge\n";
      out += "job " + v + "_array " + after(previous) + "--array=" + detail::array_ranges(tasks) + " " +
             shell_quote((plan.dir / (step.name + ".array.sbatch")).string()) + "\n";
      merge_after.push_back("$" + v + "_array");
    } else if (step.tasks > 0) {
      out += "# " + step.name + ": every partial result is there" +
             (queued.empty() ? "" : " or still to come from " + std::to_string(queued.size()) + " queued tasks") +
             "; the merge\n";
    } else {
      out += "# " + step.name + "\n";
    }
    if (merge_after.empty()) merge_after = previous;
    out += "job " + v + "_merge " + after(merge_after) +
           shell_quote((plan.dir / (step.name + ".merge.sbatch")).string()) + "\n";
    const bool new_array = step.tasks > 0 && !tasks.empty();
    const std::string what = new_array ? " array job $" + v + "_array, merge job $" + v + "_merge"
                                       : (step.tasks > 0 ? " merge job $" : " job $") + v + "_merge";
    out += "record+=\"" + step.name + ":" + what + "\"$'\\n'\n";
    previous = {"$" + v + "_merge"};
    anew = true;
  }
  if (any) {
    out += "printf %s \"$record\" >> jobs.txt\n";
    out += "printf %s \"$record\"\n";
  } else if (left_alone) {
    out += "echo 'nothing to submit: the rest of the run is still queued or running'\n";
  } else {
    out += "echo 'nothing left to submit: every step is done'\n";
  }
  return out;
}

std::string self_path() {
  std::error_code ec;
  const auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw FatalError("cannot find the path of the running program: " + ec.message());
  return p.string();
}

namespace {

// Refuses, before anything is written or submitted, what the cluster would
// not run: more array tasks than MaxArraySize allows, a time above the
// partition's MaxTime (the jobs would pend for ever).
void check_limits(const Plan& plan, const SiteOptions& site) {
  const ClusterLimits limits = cluster_limits(site);
  if (!limits.known) return;
  for (const auto& step : plan.steps) {
    if (step.tasks > limits.max_array_size - 1) {
      throw FatalError("step " + step.name + ": " + std::to_string(step.tasks) +
                       " array tasks, more than this cluster takes in one array (MaxArraySize=" +
                       std::to_string(limits.max_array_size) + ": task numbers up to " +
                       std::to_string(limits.max_array_size - 1) + "); give --tasks " +
                       std::to_string(limits.max_array_size - 1) + " or fewer");
    }
  }
  const std::string partition = site.partition.empty() ? limits.default_partition : site.partition;
  const auto p = limits.max_minutes.find(partition);
  if (p == limits.max_minutes.end() || p->second < 0) return;  // unknown (sbatch says so) or unlimited
  for (const auto& step : plan.steps) {
    const auto check = [&](const char* kind, double core_seconds) {
      const std::string time = site.time_limit.empty() ? time_for(core_seconds, site.cpus_per_task) : site.time_limit;
      const long minutes = minutes_of(time);
      if (minutes == -2) throw FatalError("--time-limit " + time + ": not a Slurm time (e.g. 30, 2:00:00, 1-12:00:00)");
      if (minutes > p->second || minutes == -1) {
        throw FatalError("step " + step.name + ": its " + kind + " --time=" + time +
                         (site.time_limit.empty() ? " (twice the estimated time at --cpus-per-task " +
                                                        std::to_string(site.cpus_per_task) + ", plus 3 minutes)"
                                                  : "") +
                         ", more than partition " + partition + " allows (MaxTime=" + std::to_string(p->second) +
                         " minutes); they would never start: give --time-limit " + std::to_string(p->second) +
                         " or less (a job that needs longer is then stopped at it)" +
                         (step.tasks > 0 ? ", or more --tasks or --cpus-per-task" : ", or more --cpus-per-task"));
      }
    };
    if (step.tasks > 0) check("array tasks ask", step.task_core_seconds);
    check(step.tasks > 0 ? "merge job asks" : "job asks", step.merge_core_seconds);
  }
}

}  // namespace

int run_plan(const Plan& plan, const SiteOptions& site, Action action) {
  check_limits(plan, site);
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
    // Scripts written by --slurm-print and not yet submitted may be submitted.
    if (action == Action::submit && std::filesystem::exists(plan.dir / "jobs.txt")) {
      throw FatalError("run directory " + plan.dir.string() +
                       " already holds this run, submitted (see its jobs.txt); complete it with --slurm-resubmit, or "
                       "use another directory");
    }
  } else if (action == Action::resubmit) {
    throw FatalError("run directory " + plan.dir.string() + " holds no run (no run.txt) to resubmit");
  }
  std::vector<StepState> states;
  for (const auto& step : plan.steps) {
    if (step.tasks > 0) write_text_file(plan.dir / (step.name + ".array.sbatch"), array_script(plan, step, site));
    write_text_file(plan.dir / (step.name + ".merge.sbatch"), merge_script(plan, step, site));
    states.push_back(action == Action::resubmit ? step_state(plan, step) : StepState{});
    if (action != Action::resubmit) {
      for (int k = 1; k <= step.tasks; ++k) states.back().missing_tasks.push_back(k);
    }
  }
  if (action == Action::resubmit) add_queued_jobs(plan, site, states);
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
    std::printf("\nnot submitted; to submit: bash %s (or the same command without --slurm-print)\n",
                shell_quote(submit_file.string()).c_str());
    return 0;
  }
  std::fflush(stdout);
  const int status = std::system(("bash " + shell_quote(submit_file.string())).c_str());
  if (status == -1) throw FatalError("cannot run " + submit_file.string());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw FatalError("submission failed: " + submit_file.string() + " exited with status " +
                     std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) +
                     " (the reason is above; what it had submitted was cancelled)");
  }
  return 0;
}

}  // namespace ul::jobs::slurm
