// A stand-in for starting a program that records what each start was given; with `script`
// set, the next start really runs that script instead.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/dos_session.h"

namespace tessik::testing {

struct Started {
  STARTDATA record;
  std::string inputs;
};

struct StartRecorder {
  std::vector<Started> starts;
  std::string script;
  PID process = 0;  // the last script started

  std::vector<std::string> Inputs() const {
    std::vector<std::string> inputs;
    for (const Started& start : starts)
      inputs.push_back(start.inputs);
    return inputs;
  }

  static APIRET Record(const STARTDATA& startData, ULONG* sessionId, PID* processId,
                       void* context) {
    auto& self = *static_cast<StartRecorder*>(context);
    self.starts.push_back(Started{startData, startData.PgmInputs});
    if (self.script.empty())
      return NO_ERROR;
    const std::string script = std::exchange(self.script, std::string());
    STARTDATA real = startData;
    real.PgmName = script.c_str();
    const APIRET result = SpawnSession(real, sessionId, processId);
    self.process = result == NO_ERROR ? *processId : 0;
    return result;
  }
};

}  // namespace tessik::testing
