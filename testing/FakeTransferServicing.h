#pragma once

// A scripted TransferServicing for tests of the application's Transfer flow. It records every
// call with its arguments, answers with plain defaults or scripted values, fails the next calls
// of an operation with scripted errors, and can hold an operation's calls until the test releases
// them. Thread-safe: calls arrive on worker threads while the test reads on the main thread.
//
// Defaults: generateId gives "T1", "T2", ...; uploadLocalFile finishes its progress and gives
// file "F<n>" with key "key/<n>", the file's name and size on disk (0 when unreadable);
// complete and pollTransfer give a TransferDTO with the transfer id; waitForZip gives the
// TransferShareLink of its arguments; history an empty page; fetchPlan allows both options.
// A held call reports half of its upload progress first, then waits; a stop request ends the
// wait with CancellationError.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <system_error>
#include <vector>

#include "kit/transfer/TransferServicing.h"
#include "kit/transfer/TransferShareLink.h"
#include "platform/concurrency/Cancellation.h"

namespace orvane::test {

class FakeTransferServicing final : public TransferServicing {
 public:
  enum class Op {
    generateId,
    uploadLocalFile,
    complete,
    setOptions,
    waitForZip,
    cancelUpload,
    history,
    pollTransfer,
    expire,
    fetchPlan
  };

  struct Call {
    Op op = {};
    std::string transferId = {};
    std::string quivelId = {};
    std::int64_t totalSize = 0;
    std::filesystem::path path = {};
    std::optional<std::string> relativePath = {};
    std::vector<std::string> folderIds = {};
    std::vector<std::string> fileIds = {};
    std::vector<TransferLocalFile> files = {};
    std::optional<std::string> password = {};
    std::optional<std::int64_t> expireDays = {};
    std::string quivelUsername = {};
    std::chrono::nanoseconds pollEvery{0};
    std::chrono::nanoseconds timeout{0};
    std::int64_t partSize = 0;
    std::int64_t singlePutLimit = 0;
  };

  // ---- scripting ----
  // The next call of op throws error (queued: one per call).
  void failNext(Op op, std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    failures_[op].push_back(std::move(error));
  }
  template <class E>
  void failNext(Op op, E error) {
    failNext(op, std::make_exception_ptr(std::move(error)));
  }
  // The next call of op goes through before the errors queued after it.
  void passNext(Op op) { failNext(op, std::exception_ptr()); }
  void setNextTransferIds(std::vector<std::string> ids) {
    std::lock_guard lock(mutex_);
    nextIds_.assign(ids.begin(), ids.end());
  }
  void setShareURL(url::URL link) {
    std::lock_guard lock(mutex_);
    shareURL_ = std::move(link);
  }
  void setPlan(const std::string& quivelId, PlanDTO plan) {
    std::lock_guard lock(mutex_);
    plans_[quivelId] = plan;
  }
  void setHistory(const std::string& quivelId, TransferHistoryPage page) {
    std::lock_guard lock(mutex_);
    histories_[quivelId] = std::move(page);
  }

  // Calls of op wait from now on until release(op).
  void hold(Op op) {
    std::lock_guard lock(mutex_);
    held_.insert(op);
  }
  void release(Op op) {
    {
      std::lock_guard lock(mutex_);
      held_.erase(op);
    }
    changed_.notify_all();
  }
  // Calls of op waiting right now.
  std::size_t waiting(Op op) const {
    std::lock_guard lock(mutex_);
    const auto it = waiting_.find(op);
    return it == waiting_.end() ? 0 : it->second;
  }

  // ---- what was asked ----
  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<Call> calls(Op op) const {
    std::lock_guard lock(mutex_);
    std::vector<Call> out;
    for (const auto& c : calls_)
      if (c.op == op) out.push_back(c);
    return out;
  }
  std::size_t count(Op op) const { return calls(op).size(); }
  // Forgets the calls made so far; scripted answers stay.
  void clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

  // ---- TransferServicing ----
  std::string generateId(std::int64_t totalSize, const std::string& quivelId, std::stop_token stop) const override {
    enter(Call{.op = Op::generateId, .quivelId = quivelId, .totalSize = totalSize}, stop);
    std::lock_guard lock(mutex_);
    if (!nextIds_.empty()) {
      auto id = nextIds_.front();
      nextIds_.pop_front();
      return id;
    }
    return "T" + std::to_string(++generated_);
  }

  TransferLocalFile uploadLocalFile(const std::filesystem::path& at, const std::optional<std::string>& relativePath,
                                    const std::string& transferId, progress::Progress* progress,
                                    std::int64_t partSize, std::int64_t singlePutLimit,
                                    std::stop_token stop) const override {
    if (progress) progress->setCompletedUnitCount(progress->totalUnitCount() / 2);
    enter(Call{.op = Op::uploadLocalFile,
               .transferId = transferId,
               .path = at,
               .relativePath = relativePath,
               .partSize = partSize,
               .singlePutLimit = singlePutLimit},
          stop);
    if (progress) progress->setCompletedUnitCount(progress->totalUnitCount());
    std::error_code ec;
    const auto size = std::filesystem::file_size(at, ec);
    std::lock_guard lock(mutex_);
    const auto n = std::to_string(++uploaded_);
    return TransferLocalFile{.fileId = "F" + n,
                             .name = at.filename().string(),
                             .size = ec ? 0 : static_cast<std::int64_t>(size),
                             .key = "key/" + n,
                             .relativePath = relativePath};
  }

  TransferDTO complete(const std::string& transferId, const std::string& quivelId,
                       const std::vector<std::string>& folderIds, const std::vector<std::string>& fileIds,
                       const std::vector<TransferLocalFile>& files, std::stop_token stop) const override {
    enter(Call{.op = Op::complete,
               .transferId = transferId,
               .quivelId = quivelId,
               .folderIds = folderIds,
               .fileIds = fileIds,
               .files = files},
          stop);
    return TransferDTO{.id = transferId};
  }

  void setOptions(const std::string& transferId, const std::string& quivelId,
                  const std::optional<std::string>& password, const std::optional<std::int64_t>& expireDays,
                  std::stop_token stop) const override {
    enter(Call{.op = Op::setOptions,
               .transferId = transferId,
               .quivelId = quivelId,
               .password = password,
               .expireDays = expireDays},
          stop);
  }

  url::URL waitForZip(const std::string& transferId, const url::URL& webBaseURL, const std::string& quivelUsername,
                      const std::optional<std::string>& password, std::chrono::nanoseconds pollEvery,
                      std::chrono::nanoseconds timeout, std::stop_token stop) const override {
    enter(Call{.op = Op::waitForZip,
               .transferId = transferId,
               .password = password,
               .quivelUsername = quivelUsername,
               .pollEvery = pollEvery,
               .timeout = timeout},
          stop);
    std::lock_guard lock(mutex_);
    if (shareURL_) return *shareURL_;
    return TransferShareLink::url(transferId, webBaseURL, quivelUsername);
  }

  void cancelUpload(const std::string& transferId, std::stop_token stop) const override {
    enter(Call{.op = Op::cancelUpload, .transferId = transferId}, stop);
  }

  TransferHistoryPage history(const std::string& quivelId, std::int64_t, std::int64_t,
                              std::stop_token stop) const override {
    enter(Call{.op = Op::history, .quivelId = quivelId}, stop);
    std::lock_guard lock(mutex_);
    const auto it = histories_.find(quivelId);
    return it == histories_.end() ? TransferHistoryPage{} : it->second;
  }

  TransferDTO pollTransfer(const std::string& transferId, std::stop_token stop) const override {
    enter(Call{.op = Op::pollTransfer, .transferId = transferId}, stop);
    return TransferDTO{.id = transferId};
  }

  void expire(const std::string& transferId, const std::string& quivelId, std::stop_token stop) const override {
    enter(Call{.op = Op::expire, .transferId = transferId, .quivelId = quivelId}, stop);
  }

  PlanDTO fetchPlan(const std::string& quivelId, std::stop_token stop) const override {
    enter(Call{.op = Op::fetchPlan, .quivelId = quivelId}, stop);
    std::lock_guard lock(mutex_);
    const auto it = plans_.find(quivelId);
    return it == plans_.end() ? PlanDTO{.transferProtection = true, .transferExpiration = true} : it->second;
  }

 private:
  // Records the call, waits while its operation is held, then throws its scripted error if any.
  void enter(Call call, const std::stop_token& stop) const {
    const Op op = call.op;
    std::unique_lock lock(mutex_);
    calls_.push_back(std::move(call));
    if (held_.count(op)) {
      ++waiting_[op];
      changed_.wait(lock, stop, [&] { return !held_.count(op); });
      --waiting_[op];
    }
    if (stop.stop_requested()) throw CancellationError();
    auto& queue = failures_[op];
    if (!queue.empty()) {
      auto error = queue.front();
      queue.pop_front();
      if (error) std::rethrow_exception(error);
    }
  }

  mutable std::mutex mutex_;  // guards the fields below
  mutable std::condition_variable_any changed_;
  mutable std::vector<Call> calls_;
  mutable std::map<Op, std::deque<std::exception_ptr>> failures_;
  mutable std::map<Op, std::size_t> waiting_;
  std::set<Op> held_;
  mutable std::deque<std::string> nextIds_;
  mutable int generated_ = 0;
  mutable int uploaded_ = 0;
  std::optional<url::URL> shareURL_;
  std::map<std::string, PlanDTO> plans_;
  std::map<std::string, TransferHistoryPage> histories_;
};

}  // namespace orvane::test
