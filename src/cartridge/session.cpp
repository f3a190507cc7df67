#include "cartridge/session.h"

#include "board/cartridge_bus.h"
#include "board/commands.h"

void open_cartridge(const BoardLink& link, CartridgeWork work) {
  prepare_cartridge(link);
  if (work == CartridgeWork::Read) set_cartridge_up(link);
}
