// Internal: the read-only questions to the module over a held link, without log lines; the
// commands and the backup are built from these. Each returns the outcome code (see
// RunCommand) and fills the result's fields on success.
#pragma once

#include <cstdint>

#include "commands.h"

namespace orlin::ops::detail {

int QueryStatus(StatusResult& r);
int QueryUserIds(UserListResult& r);
int QueryUserInfo(uint16_t id, UserInfoResult& r);

}  // namespace orlin::ops::detail
