/*
 * Keeps the budget's running total and its list of accounts in step. Each account with a budget
 * joins the list at the front, and each hold changes the total by the difference from what that
 * kind held before. When the total passes the limit, make_room ends the largest accounts until it
 * fits. An ended account drops to zero and refuses every later hold but a hold of zero.
 */
#include "websocket/core/memory_budget.hpp"

#include <string>
#include <utility>

namespace tarnvale::websocket {

void MemoryBudget::make_room(std::size_t total, const MemoryAccount& asking) {
  while (held_ > limit_) {
    // Only a strictly larger holding replaces the pick, so on a tie the account nearer the front,
    // the one added or moved last, is ended.
    MemoryAccount* largest = &accounts_.front();
    for (MemoryAccount& account : accounts_) {
      if (account.held() > largest->held()) largest = &account;
    }
    // The asking account gets no callback: its hold() sees ended_ and returns false, and its
    // caller acts on that.
    largest->end(total, largest != &asking);
  }
}

MemoryAccount::MemoryAccount(std::shared_ptr<MemoryBudget> budget) : budget_(std::move(budget)) {
  if (budget_) budget_->accounts_.push_front(*this);
}

MemoryAccount::MemoryAccount(MemoryAccount&& other) noexcept { *this = std::move(other); }

MemoryAccount& MemoryAccount::operator=(MemoryAccount&& other) noexcept {
  if (this == &other) return *this;
  release();
  // Both hooks leave the list before the budget moves, so the list never points at the moved-from
  // object; this one rejoins below at its new address.
  hook_.unlink();
  other.hook_.unlink();
  budget_ = std::move(other.budget_);
  input_ = std::exchange(other.input_, 0);
  output_ = std::exchange(other.output_, 0);
  ended_ = other.ended_;
  ended_for_output_ = other.ended_for_output_;
  ended_total_ = other.ended_total_;
  on_ended_ = std::move(other.on_ended_);
  if (budget_) budget_->accounts_.push_front(*this);
  return *this;
}

// The hook leaves the budget's accounts by itself.
MemoryAccount::~MemoryAccount() { release(); }

bool MemoryAccount::hold(std::size_t& kind, std::size_t bytes) {
  if (!budget_) return true;
  if (ended_) return bytes == 0;
  // Swaps the old figure for the new: with held_ 100, input_ 30 and bytes 50, held_ becomes 120
  // and input_ 50.
  budget_->held_ = budget_->held_ - kind + bytes;
  kind = bytes;
  if (budget_->held_ > budget_->limit_) budget_->make_room(budget_->held_, *this);
  return !ended_;
}

void MemoryAccount::end(std::size_t total, bool notify) {
  budget_->held_ -= held();
  // Set before the counts are zeroed, for refusal(): output strictly larger than input names
  // unsent output, and a tie names input.
  ended_for_output_ = output_ > input_;
  input_ = output_ = 0;
  ended_ = true;
  ended_total_ = total;
  // The callback is taken out before it runs, so it runs at most once.
  auto end = std::exchange(on_ended_, nullptr);
  if (notify && end) end();
}

Error MemoryAccount::refusal() const {
  const char* what = ended_for_output_ ? "Unsent output" : "Unfinished input";
  return Error::capacity(std::string(what) + " over the service's budget: " + std::to_string(ended_total_) + " > " +
                         std::to_string(budget_ ? budget_->limit() : 0));
}

}  // namespace tarnvale::websocket
