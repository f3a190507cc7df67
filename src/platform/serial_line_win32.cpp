// The line settings of a Windows serial port: its DCB and its read time-outs.
#include "serial_line_win32.h"

namespace platform {
namespace {

struct ParityCode {
  Parity parity;
  BYTE code;
};
constexpr ParityCode kParityCodes[] = {{Parity::None, NOPARITY}, {Parity::Even, EVENPARITY}, {Parity::Odd, ODDPARITY}};

Parity parity_of(BYTE code) {
  for (const ParityCode& entry : kParityCodes) {
    if (entry.code == code) return entry.parity;
  }
  return Parity::None;
}

}  // namespace

// The line in the DCB's terms. Every byte value must pass unchanged whatever state the port was
// left in: binary mode, no flow control of either kind, no error replacement, no NUL discarding,
// no abort on errors; DTR and RTS on.
bool fill_dcb(const LineSettings& line, DCB* dcb) {
  if (line.dataBits < 5 || line.dataBits > 8 || (line.stopBits != 1 && line.stopBits != 2)) return false;
  dcb->BaudRate = line.rate;
  dcb->ByteSize = static_cast<BYTE>(line.dataBits);
  dcb->StopBits = line.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
  dcb->Parity = NOPARITY;
  for (const ParityCode& entry : kParityCodes) {
    if (entry.parity == line.parity) dcb->Parity = entry.code;
  }
  dcb->fParity = line.parity != Parity::None ? TRUE : FALSE;
  dcb->fBinary = TRUE;
  dcb->fOutxCtsFlow = FALSE;
  dcb->fOutxDsrFlow = FALSE;
  dcb->fDsrSensitivity = FALSE;
  dcb->fTXContinueOnXoff = TRUE;
  dcb->fOutX = FALSE;
  dcb->fInX = FALSE;
  dcb->fErrorChar = FALSE;
  dcb->fNull = FALSE;
  dcb->fAbortOnError = FALSE;
  dcb->fDtrControl = line.dtr ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
  dcb->fRtsControl = line.rts ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
  return true;
}
LineSettings line_of(const DCB& dcb, const LineSettings& wanted) {
  LineSettings seen = wanted;
  seen.rate = dcb.BaudRate;
  seen.dataBits = dcb.ByteSize;
  seen.parity = parity_of(dcb.Parity);
  seen.stopBits = dcb.StopBits == TWOSTOPBITS ? 2 : 1;
  return seen;
}

// The rate is left out: a driver may report the nearest rate of the device beneath it in place
// of a custom one it runs at (wine reports 38400 for 1700000), and the board's answer to the
// probe is what shows that the rate works.
bool dcb_matches(const LineSettings& line, const DCB& dcb) {
  DCB wanted = dcb;
  fill_dcb(line, &wanted);
  return dcb.ByteSize == wanted.ByteSize && dcb.Parity == wanted.Parity &&
         dcb.StopBits == wanted.StopBits && dcb.fBinary == TRUE && dcb.fOutX == FALSE && dcb.fInX == FALSE &&
         dcb.fOutxCtsFlow == FALSE && dcb.fOutxDsrFlow == FALSE;
}

// Every read returns at once with what has arrived, even nothing; writes have no time-out.
bool reads_return_at_once(HANDLE handle) {
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  return SetCommTimeouts(handle, &timeouts) != 0;
}

// A read that returns as soon as one byte has arrived, or after ms with none.
bool reads_wait_up_to(HANDLE handle, DWORD ms) {
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
  timeouts.ReadTotalTimeoutConstant = ms;
  return SetCommTimeouts(handle, &timeouts) != 0;
}

}  // namespace platform
