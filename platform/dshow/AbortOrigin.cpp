/*
 * Keeps a per-thread stack of abort descriptions, linked through the objects themselves.
 */
#include "platform/dshow/AbortOrigin.h"

#include <utility>

namespace {
thread_local const AbortOrigin* t_current = nullptr;
}  // namespace

AbortOrigin::AbortOrigin(std::string description) : description_(std::move(description)), outer_(t_current) {
  t_current = this;
}

// Origins must be destroyed in reverse order of construction.
AbortOrigin::~AbortOrigin() { t_current = outer_; }

const std::string* AbortOrigin::Current() { return t_current ? &t_current->description_ : nullptr; }
