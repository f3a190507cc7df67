// Start-up: the search for the board, its identification, the speed step and the version gate.
#include "app/startup.h"

#include <cstdio>

#include "app/messages.h"
#include "app/names.h"
#include "board/connection.h"
#include "platform/console.h"

namespace {

// Only a drivable board goes on; the other gates stop with their words carried in the Outcome, not
// printed here.
Outcome version_gate(BoardGate gate) {
  switch (gate) {
    case BoardGate::Drivable: return kGoOn;
    case BoardGate::PcbUnsupported: return {Ending::Stopped, messages::kPcbV10Unsupported};
    case BoardGate::FirmwareL1: return {Ending::Stopped, messages::kFirmwareL1};
    case BoardGate::FirmwareTooOld: return {Ending::Stopped, messages::kFirmwareTooOld};
  }
  // Reached only by a value outside the enumerators. It stops the run, so an unknown gate never
  // counts as drivable.
  return {Ending::Stopped, messages::kFirmwareTooOld};
}

void print_connection(const BoardLink& link) {
  if (board_port_is_the_named_one(link)) {
    platform::print(messages::kConnectedOnNamed, board_port_name(link));
  } else {
    // link.port counts from 0, so port 2 is shown as 3.
    platform::print(messages::kConnectedOn, link.port + 1);
  }
}

void print_speed_step(SpeedStep step) {
  if (step == SpeedStep::NotTaken) platform::print("%s", messages::kBaseLink);
  if (step == SpeedStep::Raised) platform::print("%s", messages::kFastLink);
}

// A port the user named gets one line that names it, and says why nothing answered there.
Outcome no_board(const BoardLink& link) {
  // Here the message goes back in the Outcome; further down the line is printed at once and the
  // Outcome carries none.
  if (!board_port_named(link)) return {Ending::Stopped, messages::kNotConnected};
  NamedPort named = board_named_port(link);
  if (named.openFailure != nullptr) {
    platform::print_always(messages::kNamedPortUnopenable, named.text, named.source, named.openFailure);
  } else {
    platform::print_always(messages::kNamedPortSilent, named.text, named.source);
  }
  return {Ending::Stopped};
}

}  // namespace

Outcome connect_and_identify(BoardLink* link) {
  Config config;
  // A named port leaves the config unread, so pauseWhenCompleted keeps the value Config starts
  // with.
  if (!board_port_named(*link)) {
    read_config(&config);
    link->port = config.port;
    link->rate = config.rate;
  }
  if (!com_test_port(link, config.pauseWhenCompleted)) return no_board(*link);
  print_connection(*link);
  const BoardIdentity board = identify_board(link);
  print_speed_step(board.step);
  // Printed ahead of the gate, so a board that is refused still has its model and firmware shown.
  platform::print(messages::kVersions, shown_model_name(board.modelName), link->firmware);
  return version_gate(board.gate);
}
