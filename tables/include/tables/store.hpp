// The loaded tables of one set of table files: one slot per file, each
// loaded at most once and then only read.
//
// A slot is filled on first use under its own lock and published through an
// atomic pointer, so readers on any number of threads see either nothing
// (and load) or the complete record. A ul::Tables object fills every slot
// when it is made; a store used on its own (the batch program, the table
// generator, the default instance of the plain entry points) fills each when
// a lookup first needs it, so that a run reads only the files it uses. Only
// the default instance ever empties a slot again (usenewcmax, usenewconfl),
// and never while a computation uses it.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "upperlim/result.hpp"

namespace ul::tables::detail {

// The records of the table files, defined beside their loaders.
struct CMaxMain;   // CMaxf.txt
struct CMaxLow;    // CMaxfLow.txt
struct CMaxThird;  // CMaxflowNew.txt
struct CLTab;      // CLtable.txt
struct CLTabNew;   // CLtableNew.txt
struct CinfCom;    // ymintable.txt
struct YvsCLfCom;  // y_vs_CLf.txt

/// Where table files are taken from: one directory only, or (empty) the
/// usual search of locate_table.
struct TableSource {
  std::optional<std::filesystem::path> directory;
};

template <class T>
class Slot {
 public:
  /// The record, loading it with `load()` (returning shared_ptr<const T>)
  /// when the slot is empty. A load that throws leaves the slot empty.
  template <class Load>
  const T& get(Load&& load) const {
    if (const T* p = ptr_.load(std::memory_order_acquire)) return *p;
    const std::lock_guard<std::mutex> hold(lock_);
    if (const T* p = ptr_.load(std::memory_order_relaxed)) return *p;
    owner_ = load();
    ptr_.store(owner_.get(), std::memory_order_release);
    return *owner_;
  }
  void reset() {
    const std::lock_guard<std::mutex> hold(lock_);
    ptr_.store(nullptr, std::memory_order_release);
    owner_.reset();
  }

 private:
  mutable std::atomic<const T*> ptr_{nullptr};
  mutable std::mutex lock_;
  mutable std::shared_ptr<const T> owner_;
};

// Loaders, one per file (in the file of the routine that owns the table).
// Each throws ul::TableError naming the file when it is missing or malformed.
std::shared_ptr<const CMaxMain> load_cmax_main(const TableSource& source);
std::shared_ptr<const CMaxLow> load_cmax_low(const TableSource& source, const CMaxMain& main);
std::shared_ptr<const CMaxThird> load_cmax_third(const TableSource& source);
std::shared_ptr<const CLTab> load_conf_lev(const TableSource& source);
std::shared_ptr<const CLTabNew> load_conf_lev_new(const TableSource& source);
std::shared_ptr<const CinfCom> load_cinf(const TableSource& source);
std::shared_ptr<const YvsCLfCom> load_y_vs_clf(const TableSource& source);

/// Probability level k (1-based, clev(k)) of CLtable.txt and of
/// CLtableNew.txt: below level 1 the lookups extrapolate, and a row with
/// fewer than two levels answers level 2.
double level(const CLTab& table, int k) noexcept;
double level(const CLTabNew& table, int k) noexcept;

}  // namespace ul::tables::detail

namespace ul::detail {

class TableStore {
 public:
  explicit TableStore(tables::detail::TableSource source) : source_(std::move(source)) {}
  ~TableStore();
  TableStore(const TableStore&) = delete;
  TableStore& operator=(const TableStore&) = delete;

  const tables::detail::CMaxMain& cmax_main() const;
  const tables::detail::CMaxLow& cmax_low() const;
  const tables::detail::CMaxThird& cmax_third() const;
  const tables::detail::CLTab& conf_lev() const;
  const tables::detail::CLTabNew& conf_lev_new() const;
  const tables::detail::CinfCom& cinf() const;
  const tables::detail::YvsCLfCom& y_vs_clf() const;

  /// Loads every table not loaded yet, in the order of the list above.
  void load_all() const;
  /// Loads every table, keeping the provenance warnings the loads give.
  void load_all_keeping_warnings();
  /// The warnings kept by load_all_keeping_warnings.
  [[nodiscard]] const std::vector<Warning>& warnings() const noexcept { return warnings_; }

  /// Empties the slots of the CMax tables, or of CLtableNew.txt, so that the
  /// next lookup loads them again (the default instance only; never while a
  /// computation uses the store).
  void reset_cmax();
  void reset_conf_lev_new();

 private:
  tables::detail::TableSource source_;
  tables::detail::Slot<tables::detail::CMaxMain> cmax_main_;
  tables::detail::Slot<tables::detail::CMaxLow> cmax_low_;
  tables::detail::Slot<tables::detail::CMaxThird> cmax_third_;
  tables::detail::Slot<tables::detail::CLTab> conf_lev_;
  tables::detail::Slot<tables::detail::CLTabNew> conf_lev_new_;
  tables::detail::Slot<tables::detail::CinfCom> cinf_;
  tables::detail::Slot<tables::detail::YvsCLfCom> y_vs_clf_;
  std::vector<Warning> warnings_;
};

}  // namespace ul::detail
