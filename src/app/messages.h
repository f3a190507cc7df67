// Everything the program and its passes say on the console, as printf formats (the help's own
// paragraphs are with the help). The board link and the serial driver keep their few own texts
// beside their code.
#pragma once

namespace messages {

constexpr const char* kBannerFormat = "%s %s\n";
constexpr const char* kBannerPurpose =
    "Writes a WonderSwan ROM image into an 8 MB flash cartridge through the Korvane RW board.\n";
// A command line that is refused, on standard error: "ws-flasher: " REASON ". See ws-flasher --help.",
// exit status 2.
constexpr const char* kRefusedPrefix = "%s: ";
// The refusal reasons are fragments set between kRefusedPrefix and kSeeHelp, so they have neither
// a capital nor a full stop nor a newline of their own.
constexpr const char* kUnknownOption = "unknown option %s";
constexpr const char* kOptionAfterOperand =
    "%s comes after the file it would apply to: options go before the ROM (a file whose name starts "
    "with - is ./-name, or follows --)";
constexpr const char* kOptionTakesNoValue = "%s takes no value";
constexpr const char* kAmbiguousOption = "ambiguous option %s";
constexpr const char* kNoRomAfterOptions = "no ROM file after %s: name one after the options";
constexpr const char* kOptionNeedsValue = "%s needs a value after it";
// For a value that is missing because the next argument starts with a dash; kOptionNeedsValue is
// for a plain lack of one.
constexpr const char* kOptionValueLooksLikeOption =
    "%s needs a value after it, and what follows is an option (a file whose name starts with - is ./-name)";
constexpr const char* kTooManyArguments = "one argument too many: %s";
constexpr const char* kWritesOnly = "%s applies to a run that writes the cartridge (the plain run or --verify)";
// The modes are listed from their rows: "--compare: one of --verify, ... and --list-ports at a time".
constexpr const char* kOneMode = "%%s: one of %s at a time";
constexpr const char* kListPortsAlone = "%s: --list-ports lists and probes every port, and takes no port";
constexpr const char* kQuickOrUpdate = "%s: --quick and --update erase differently; give one of them";
constexpr const char* kNoWaitNotWithHelp =
    "%s goes with a run, not with --help or --version, which never wait where a script runs them";
constexpr const char* kDatReadOrInfo = "%s applies to --read, --info and --compare, whose images it looks up";
constexpr const char* kFormatListOrInfo = "%s applies to --list-ports and --info";
constexpr const char* kUnknownFormat = "%s: not a format; give json or text";
// The conversion takes the option's name, and the word json is fixed, so the text fits that format
// alone.
constexpr const char* kFormatNotQuiet =
    "%s json: a JSON document is the whole output, and -q would leave none of it out; give one of them";
constexpr const char* kQuietBoardRunsOnly =
    "%s quiets a run that reaches the cartridge (the plain run, --verify, --compare, --read)";
constexpr const char* kForceReadOnly = "%s applies to --read, which replaces its FILE";
// The one argument is the file's name; the option is spelled out here.
constexpr const char* kReadFileExists =
    "--read %s: this file exists, and the dump would replace it; name a new file, or add --force to replace it";
constexpr const char* kModeNeedsFile = "%s needs a file after it";
// The same, where an option came after the mode: what looked like the file was read as an option.
constexpr const char* kModeNeedsFileAfterOption =
    "%s needs a file after it: %s was taken as an option (a file of that name is reached as ./%s)";
// The step is one 64 KiB bank and the limit the whole 8 MiB flash, 128 banks, so 1M stands for 16
// banks.
constexpr const char* kReadSizeRefused =
    "%s: not a size to read; give a multiple of 64K from 64K to 8M, in bytes or with K or M (for example 1M)";
// A whole line with its own prefix and newline, unlike the reasons above: it must not be put
// between kRefusedPrefix and kSeeHelp.
constexpr const char* kTraceUnwritable = "%s: the trace file %s cannot be written.\n";
// A trace target that would cost the user a file, refused as the command line is.
constexpr const char* kTraceIsRunFile = "--trace %s names a file this run reads or writes";
constexpr const char* kTraceNotATrace = "--trace %s is not a trace: name another file (a trace replaces only an earlier trace)";
// The trace's writes failed (a full disk, a file size limit): the earlier file is left as it was.
constexpr const char* kTraceNotWritten = "%s: the trace %s could not be written; the file was left as it was.\n";
// Starts with the full stop that ends the reason before it, and takes the tool's name.
constexpr const char* kSeeHelp = ". See %s --help.\n";
constexpr const char* kDragAndDrop = "\n*** Please drag and drop your rom file to this program***\n";

constexpr const char* kNotConnected =
    "Device not connected and couldn't be auto detected. Please make sure the COM port isn't open "
    "elsewhere. If you are using Linux/Mac, make sure you use \"sudo\".\n";
// A port the user named: where the scan's lines would be.
// --list-ports: one line per port, its names, its USB adapter, and what answered there.
constexpr const char* kPortsHeader = "Serial ports, each probed as the board is looked for:\n";
constexpr const char* kNoPortsFound = "No serial port found.\n";
// Each port takes a few lines, each led by the port's name, so that grep NAME shows them all.
constexpr const char* kListedPortDevice = "%s  device %s\n";
constexpr const char* kListedPortAlias = "%s  also %s\n";
// Leaves the line open, so that kListedUsbText can add the adapter's texts, each with its comma.
// The two IDs are padded to four hex digits: 0x403 prints as 0403.
constexpr const char* kListedUsb = "%s  USB %04x:%04x";
constexpr const char* kListedUsbText = ", %s";
// Takes the port, then the serial number twice, the second time inside an option that can be
// copied to the command line as it is.
constexpr const char* kListedUsbSerial = "%s  serial number %s: -p usb:%s\n";
// A serial number that two adapters share cannot pick one port, so the advice at the end names a
// port instead of usb:SERIAL.
constexpr const char* kListedUsbSerialShared = "%s  serial number %s, shared with %s: use -p %s\n";
constexpr const char* kListedUsbNoSerial = "%s  no serial number\n";
constexpr const char* kListedBoard = "%s  Korvane RW, PCB %u (%s), firmware %u\n";
constexpr const char* kListedNoBoard = "%s  no board answered\n";
constexpr const char* kListedUnopenable = "%s  not opened: %s\n";
// The number left out comes first, then the number the list can hold.
constexpr const char* kListedLeftOut = "%d more ports were left out: a list holds %d.\n";
constexpr const char* kListedUsbHint =
    "A port is named by its USB adapter's serial number with -p usb:SERIAL (or\n"
    "KORVANE_PORT=usb:SERIAL), wherever the adapter is plugged in.\n";
// The same prefix is spelled out in kListedUsbSerial and kListedUsbHint, which tell the user what
// to type; all of them must change together.
constexpr const char* kUsbSerialPrefix = "usb:";
// The last conversion takes a clause such as kUsbSerialNoneFound, which has no full stop because
// this line supplies it.
constexpr const char* kUsbSerialNotFound = "No USB serial adapter has the serial number \"%s\" (%s): %s.\n";
// Here the count comes first, so the arguments are not in the order kUsbSerialNotFound takes them.
constexpr const char* kUsbSerialTwice =
    "%d ports have a USB serial adapter with the serial number \"%s\" (%s): %s. Name the port itself "
    "instead.\n";
constexpr const char* kUsbSerialsFound = "found %s";
// One item of a list, an adapter's serial number and its port; kUsbSerialJoint goes between two
// items, and kUsbSerialsFound goes round the whole.
constexpr const char* kUsbSerialFoundOne = "%s on %s";
constexpr const char* kUsbSerialJoint = ", ";
constexpr const char* kUsbSerialNoneFound = "no adapter with a serial number was found (--list-ports lists the ports)";
constexpr const char* kNamedPortUnopenable = "The port \"%s\" (%s) could not be opened: %s.\n";
constexpr const char* kNamedPortSilent = "No board answered on the port \"%s\" (%s).\n";
// How a port named by usb:SERIAL was found, where the lines about the port say how it was named.
constexpr const char* kFoundBySerial = "found by its USB serial number %s";
// Ends in "at " so that kFastLink or kBaseLink can finish the line: "Connected on COM port: 3 at
// 1.7M Baud".
constexpr const char* kConnectedOn = "Connected on COM port: %i at ";
// For a port known by a name instead of a number; the speed completes it in the same way.
constexpr const char* kConnectedOnNamed = "Connected on %s at ";
constexpr const char* kFastLink = "1.7M Baud\n";
constexpr const char* kBaseLink = "1M Baud\n";
constexpr const char* kVersions = "PCB version: %s, Firmware version: %i\n";
constexpr const char* kUnknownPcb = "Unknown";

constexpr const char* kPcbV10Unsupported = "\nPCB v1.0 is not supported for this function.";
constexpr const char* kFirmwareL1 =
    "\nFirmware L1 may be installed. In order to use this applications you will need to downgrade to R30.\n";
constexpr const char* kFirmwareTooOld = "Firmware R9 or higher is required for this functionality.\n";

constexpr const char* kRomSelected = "\nROM File selected: %s\n\n";
// Takes the path as it was given. In --info a reason line follows where the file could not be
// opened, so this one ends with a newline.
constexpr const char* kRomNotFound = "\n%s \nFile not found\n";
// One more line after "File not found", where the system says why.
constexpr const char* kRomInUse = "The file is open in another program that does not share it: close it there, then try again.\n";
constexpr const char* kRomAccessDenied = "Access to the file is denied.\n";
constexpr const char* kRomPathTooLong = "The path is too long to open.\n";
// Refused only above the limit: a file of exactly 8388608 bytes still fits.
constexpr const char* kRomTooLarge = "\n%s \nFile size is larger than the available Flash cart space of 8 MByte\n";
constexpr const char* kRomUnreadable =
    "\n\n%s \nThe ROM file could not be read to its end. The cartridge is incomplete: please try again.\n";
// Differs from kRomUnreadable in what the user is left with: here the cartridge still holds its
// old contents, there it is incomplete.
constexpr const char* kRomUnreadableUnerased =
    "\n\n%s \nThe ROM file could not be read to its end while the cartridge was compared with it: nothing "
    "was erased or written. Please try again.\n";
constexpr const char* kCompleted = "\n\nCompleted.\n";
constexpr const char* kPressEnter = "Press Enter to close.\n";
// --repeat: after each cartridge, and the tally at the end (and on Ctrl-C).
constexpr const char* kCartridgeDone =
    "\n\nCartridge %u done in %u s. Put in the next one and press Enter (q and Enter to stop).\n";
constexpr const char* kCartridgeFailed =
    "\n\nCartridge %u failed after %u s. Put in the next one and press Enter (q and Enter to stop).\n";
constexpr const char* kNextCartridge = "\nCartridge %u\n";
// The second argument is the plural ending, "s" or an empty string, so the count must be passed
// first and tested apart: "1 cartridge written", "2 cartridges written".
constexpr const char* kTally = "\n%u cartridge%s written, %u failed.\n";
constexpr const char* kTallyInterrupted = "\nInterrupted: %u cartridge%s written, %u failed.\n";
// Takes one number more than kTallyInterrupted, for the cartridge that counts neither as written
// nor as failed.
constexpr const char* kTallyInterruptedMidCartridge =
    "\nInterrupted: %u cartridge%s written, %u failed; cartridge %u, in the board, was not finished.\n";
constexpr const char* kRomChanged =
    "\n%s \nThe ROM file has changed since the run began: stopping before cartridge %u. Start again to write "
    "the new file.\n";

// An image of 100000 bytes leaves 34464 over after one whole bank and brings this warning. It has
// no conversions, and --info prints it through "%s".
constexpr const char* kNotWholeBanks =
    "Warning: the image is not a whole number of 64 KiB banks; the console starts a game from the top of its last "
    "bank, so this cartridge may not start.\n";

// --info: the image and its footer.
constexpr const char* kRomTooShort = "\n%s \nThe file is too short to hold a footer (16 bytes).\n";
// Says nothing of the cartridge, as kRomUnreadable does, because --info only reads the file.
constexpr const char* kRomUnreadableInfo = "\n%s \nThe ROM file could not be read to its end.\n";
constexpr const char* kInfoFile = "File: %s\n";
// The last bank, 127, is fixed in the text, so it holds only while the cartridge has 128 banks. An
// image of 1048576 bytes is 16 banks, from 112 to 127.
constexpr const char* kInfoSize = "Size: %lu bytes, %u banks of 64 KiB: banks %u to 127 on the cartridge\n";
// The offset comes before the segment, in the order a far jump stores them after its opcode.
constexpr const char* kInfoJump = "Far jump: 0x%02X, offset 0x%04X, segment 0x%04X: %s\n";
constexpr const char* kInfoJumpOk = "ok";
// The opcode is written out here while the test uses kFarJump, so the two must agree. The same
// goes for the low 4 bits named in kInfoMaintenanceWrong and the mask kMaintenanceMustBeZero.
constexpr const char* kInfoJumpWrong = "the first byte is not 0xEA, so the console cannot start the game";
constexpr const char* kInfoMaintenance = "Maintenance: 0x%02X: %s\n";
constexpr const char* kInfoMaintenanceOk = "ok";
constexpr const char* kInfoMaintenanceWrong = "the low 4 bits are not 0, so the console refuses the game";
constexpr const char* kInfoPublisher = "Publisher ID: 0x%02X\n";
constexpr const char* kInfoColour = "Colour: 0x%02X: %s\n";
constexpr const char* kInfoColourYes = "supports colour";
constexpr const char* kInfoColourNo = "monochrome only";
constexpr const char* kInfoGameId = "Game ID: 0x%02X\n";
constexpr const char* kInfoVersion = "Version: %u\n";
// Has no newline: kInfoRomSizeAgrees or kInfoRomSizeDiffers must follow to end the line.
constexpr const char* kInfoRomSize = "ROM size: 0x%02X, %s: ";
constexpr const char* kInfoRomSizeAgrees = "agrees with the file's size\n";
// The file's real size comes first and the size from the footer's code second; swapped, the line
// would still look plausible.
constexpr const char* kInfoRomSizeDiffers = "the file holds %lu bytes, not %lu\n";
// A full line of its own, because an unknown code gives no size to compare.
constexpr const char* kInfoRomSizeUnknown = "ROM size: 0x%02X unknown\n";
constexpr const char* kInfoSaveType = "Save type: 0x%02X, %s\n";
constexpr const char* kInfoSaveTypeUnknown = "Save type: 0x%02X unknown\n";
constexpr const char* kInfoFlags = "Flags: 0x%02X: %s, %s ROM bus, ROM access in %s\n";
// This word and the five after it, for the bus and the access time, also go into the JSON document
// as values, so rewording one changes what scripts read from --format json.
constexpr const char* kInfoVertical = "vertical";
constexpr const char* kInfoHorizontal = "horizontal";
constexpr const char* kInfoBus8 = "8-bit";
constexpr const char* kInfoBus16 = "16-bit";
constexpr const char* kInfoOneCycle = "1 cycle";
constexpr const char* kInfoThreeCycles = "3 cycles";
constexpr const char* kInfoMapper = "Mapper / RTC: 0x%02X\n";
// The CRC is padded to eight lower-case digits, as in the JSON document. %lx needs an unsigned
// long, so a 32-bit value is cast before the call.
constexpr const char* kDigests = "CRC32: %08lx\nSHA-1: %s\n";
// What the DATs say of the hashes above, a line each; a DAT that cannot be read as it stands
// costs one line, and the others and the run go on.
constexpr const char* kDatKnown = "Known dump: \"%s\" (%s), in %s%s\n";
// Goes into the last conversion of kDatKnown, hence the comma in front; an entry without this mark
// needs an empty string there.
constexpr const char* kDatVerified = ", verified";
constexpr const char* kDatNotIn = "Not in %s (%lu entries)\n";
constexpr const char* kDatMissing = "The DAT %s is neither a file nor a folder.\n";
constexpr const char* kDatUnopenable = "The DAT %s could not be opened.\n";
constexpr const char* kDatProblemAtLine = "The DAT %s holds %s at line %ld: the rest of it is read as it stands.\n";
// The form for a problem that belongs to no single line; kDatProblemAtLine also takes the line
// number, as a long.
constexpr const char* kDatProblem = "The DAT %s holds %s: the rest of it is read as it stands.\n";
// The stored sum comes first, then the computed one; print_checksum keeps that order, and both are
// padded to four digits.
constexpr const char* kInfoChecksum = "Checksum: stored 0x%04X, computed 0x%04X: %s\n";
constexpr const char* kInfoChecksumOk = "ok";
constexpr const char* kInfoChecksumWrong = "mismatch";

// Reading the cartridge back.
constexpr const char* kVerifying = "\n\nVerifying the cartridge against %s\n";
constexpr const char* kReading = "\n\nReading the cartridge into %s\n";
// Estimates come in two forms, with and without minutes, so that a short pass does not read "0 min
// 40 s". The minutes form takes the rest in seconds: 150 s is "2 min 30 s".
constexpr const char* kPassMinutes = "This takes about %u min %u s.\n";
constexpr const char* kPassSeconds = "This takes about %u s.\n";
constexpr const char* kPassRestMinutes = "The rest takes about %u min %u s.\n";
constexpr const char* kPassRestSeconds = "The rest takes about %u s.\n";
// Once in a pass whose pace is far from the time told before it.
constexpr const char* kPassRevisedMinutes = "\nAt the pace so far, the rest takes about %u min %u s.\n";
constexpr const char* kPassRevisedSeconds = "\nAt the pace so far, the rest takes about %u s.\n";
// Once in a run whose board answers come at a USB serial adapter's latency-timer pace.
constexpr const char* kAdapterHoldsAnswersWindows =
    "\nThe board's answers wait about %u ms each: its USB serial adapter holds them until its latency "
    "timer runs out. In Device Manager, open Ports (COM & LPT), the board's port, Properties, Port Settings, "
    "Advanced, and set Latency Timer to 1 ms.\n";
// Takes the delay first and then the path of the setting to write, which the other two forms of
// this advice do not have.
constexpr const char* kAdapterHoldsAnswersLinux =
    "\nThe board's answers wait about %u ms each: its USB serial adapter holds them until its latency "
    "timer runs out, and its driver refused the tool's request for low latency. As root: echo 1 > %s\n";
// The form without a system's own steps, for where neither Device Manager nor a settings path
// applies.
constexpr const char* kAdapterHoldsAnswers =
    "\nThe board's answers wait about %u ms each: its USB serial adapter holds them until its latency "
    "timer runs out. Set the adapter's latency timer to 1 ms.\n";
// A read-back with no bar of its own (the check of an erase) that has run 2 s.
constexpr const char* kReadBackSlowMinutes =
    "\nReading the flash back around the erase: the rest takes about %u min %u s.\n";
constexpr const char* kReadBackSlowSeconds = "\nReading the flash back around the erase: the rest takes about %u s.\n";
constexpr const char* kAdapterCostMinutes = "At this pace the rest takes about %u min %u s.\n";
constexpr const char* kAdapterCostSeconds = "At this pace the rest takes about %u s.\n";
constexpr const char* kVerified = "\nVerified: the cartridge holds the image, byte for byte.\n";
constexpr const char* kComparing = "\n\nComparing the cartridge with %s\n";
constexpr const char* kCompared = "\nThe cartridge holds the image, byte for byte.\n";
// Takes the bank and offset of the first difference, then the differing blocks and the total.
// kVerifyFailed has the same conversions in the same order, so the same values fit either.
constexpr const char* kCompareFailed = "\nThe cartridge differs at bank %u, offset 0x%04X: %u of %u blocks differ.\n";
constexpr const char* kVerifyFailed = "\nVerify failed at bank %u, offset 0x%04X: %u of %u blocks differ.\n";
constexpr const char* kRomUnreadableForVerify =
    "\n%s \nThe ROM file could not be read again to compare the cartridge with it.\n";
// Begins with a newline because it can come while a progress bar's line is still open;
// kBoardFastAgain does too.
constexpr const char* kBoardPaced =
    "\nThe board does not keep up with the line: going on with a pause after each block.\n";
constexpr const char* kBoardFastAgain = "\nTrying the board's own pace again: no pause after each block.\n";
// The byte count and the number of tries are signed here, while the bank and offset are unsigned.
constexpr const char* kVerifyUnreadable =
    "\n\nVerify stopped at bank %u, offset 0x%X: the board sent %d of the 64 bytes, %d times.\n";
constexpr const char* kVerifyCouldNotRead =
    "\n\nVerify stopped at bank %u, offset 0x%X: the cartridge could not be read there, after every try.\n";
constexpr const char* kVerifyStopped = "Verify stopped: the cartridge could not be read back.\n";
constexpr const char* kReadStopped = "Reading stopped. Nothing was saved.\n";
// The closing words are a promise, so this belongs only where no output was left under the file's
// name.
constexpr const char* kReadFailed =
    "\n\nReading has failed at bank %u, offset 0x%X: the board sent %d of the 64 bytes, %d times. "
    "Nothing was saved.\n";
constexpr const char* kReadInconsistent =
    "\n\nReading has failed: bank %u, offset 0x%X read otherwise when it was checked again. Nothing was saved.\n";
constexpr const char* kOutputUnwritable = "\n\n%s \nThe file could not be written. Nothing was saved under that name.\n";
// A --read target refused before any board work, one line each: "\n\nNAME \n", the reason
// (with refusals.cpp's table) and what it cost.
constexpr const char* kTargetPrefix = "\n\n%s \n";
constexpr const char* kTargetEmptyName = "The name of the file to read into is empty.";
// The leading space parts it from a reason that ends in a full stop, such as kTargetEmptyName.
constexpr const char* kNothingRead = " Nothing was read.\n";
// The diagnosis after a failed verify or compare, after its first-difference line.
constexpr const char* kDiagnosisMapLegend = "\nThe banks, 16 a row:  . matched   X differed   - not read\n";
// The row's first bank, then its marks. With 16 marks a row, the 128 banks take eight rows, led by
// 0, 16 and so on up to 112.
constexpr const char* kDiagnosisMapRow = "%5d  %s\n";
// The hex number is the bank bit's own value: bit 3 is 0x08, and with that line dead bank 8 lands
// on bank 0. The text after "read" is the verb's ending, "s" for a single bank.
constexpr const char* kDiagnosisFold =
    "Bank bit %d (0x%02X) seems not to reach the cartridge: %s read%s what was written to %s.\n";
// Programming turns bits from 1 to 0, so a bit that stays 1 was never programmed. Takes the bit,
// the number of bytes, the plural ending and the place.
constexpr const char* kDiagnosisBitHigh = "Data bit %s stays 1 in %u byte%s of %s: a worn cell, or a data line held high.\n";
constexpr const char* kDiagnosisBitsHigh =
    "Data bits %s stay 1 in %u byte%s of %s: worn cells, or data lines held high.\n";
// The opposite case: only an erase turns a 0 back into a 1, so a bit that reads 0 where the image
// has 1 points to the erase and not to the writing.
constexpr const char* kDiagnosisBitLow =
    "Data bit %s reads 0 where the image has 1 in %u byte%s of %s: the chip was not erased there, or a data line "
    "is shorted to ground.\n";
constexpr const char* kDiagnosisBitsLow =
    "Data bits %s read 0 where the image has 1 in %u byte%s of %s: the chip was not erased there, or data lines "
    "are shorted to ground.\n";
// A fragment for the "of %s" that ends the data bit lines; kDiagnosisInBanks serves when the
// differences spread over several banks.
constexpr const char* kDiagnosisInBank = "bank %u from 0x%04X";
constexpr const char* kDiagnosisInBanks = "banks %u to %u from bank %u, offset 0x%04X";
// Two images written into one bank leave only the bits that are 1 in both: 0xF0 and then 0x3C
// gives 0x30. That separates this case from kDiagnosisFold, where one half replaced the other.
constexpr const char* kDiagnosisAndFold =
    "Bank bit %d (0x%02X) seems not to reach the cartridge: %s read the same bytes, the two halves of the image "
    "ANDed, as two banks written into one.\n";
// The conversion at the end takes kDiagnosisBelowErased or kDiagnosisBelowKept, depending on what
// those banks were expected to hold. The full stop stands here, not in them.
constexpr const char* kDiagnosisBelow = "%u banks below the image do not read %s.\n";
constexpr const char* kDiagnosisBelowOne = "%u bank below the image does not read %s.\n";
constexpr const char* kDiagnosisBelowErased = "erased: the chip was not erased there";
constexpr const char* kDiagnosisBelowKept = "as they did before the writing";
constexpr const char* kDiagnosisBlank = "The cartridge reads erased (0xFF) throughout the image's banks: it is blank.\n";
constexpr const char* kDiagnosisWritingStops =
    "From bank %u, offset 0x%04X on, the cartridge reads erased (0xFF): the writing stopped there.\n";
// With a single differing byte the line gives its place instead of a count. The four forms differ
// in one or more bits and in high or low, and take the same arguments: bits, bank, offset.
constexpr const char* kDiagnosisOneByteBitHigh =
    "Data bit %s reads 1 where the image has 0 in the one byte that differs, at bank %u, offset 0x%04X.\n";
constexpr const char* kDiagnosisOneByteBitsHigh =
    "Data bits %s read 1 where the image has 0 in the one byte that differs, at bank %u, offset 0x%04X.\n";
constexpr const char* kDiagnosisOneByteBitLow =
    "Data bit %s reads 0 where the image has 1 in the one byte that differs, at bank %u, offset 0x%04X.\n";
constexpr const char* kDiagnosisOneByteBitsLow =
    "Data bits %s read 0 where the image has 1 in the one byte that differs, at bank %u, offset 0x%04X.\n";
// Names no data bit, for a byte whose differences do not all go one way.
constexpr const char* kDiagnosisOneByte = "The one byte that differs is at bank %u, offset 0x%04X.\n";
// For differences that fill whole banks; kDiagnosisScattered is for those that follow no pattern
// at all, where a contact is the likelier cause.
constexpr const char* kDiagnosisDifferentImage =
    "Whole banks differ, with no pattern of a line or a cell: the cartridge holds a different image.\n";
constexpr const char* kDiagnosisScattered =
    "The differences fit no pattern of a line or a cell: they look like a bad contact. Clean the cartridge's "
    "edge connector and run the pass again.\n";
// Ctrl-C in the modes that check or save, before the exit status 130.
constexpr const char* kInterruptedVerify = "\nInterrupted: the cartridge was not verified.\n";
constexpr const char* kInterruptedCompare = "\nInterrupted: the cartridge was not compared.\n";
constexpr const char* kInterruptedRead = "\nInterrupted: nothing was saved.\n";
constexpr const char* kInterruptedList = "\nInterrupted: the list of ports is not whole.\n";
// For a change noticed after sectors were erased, when the cartridge may be a mixture;
// kRomChangedDuringComparison is for one noticed before, when it is untouched. Mixing them up
// would misinform the user about the cartridge's state.
constexpr const char* kRomChangedDuringUpdate =
    "\nThe ROM file changed while the cartridge was compared and written: the sectors that differed were "
    "erased and written, and it may hold parts of both. Run the update again.\n";
constexpr const char* kRomChangedDuringComparison =
    "\nThe ROM file changed while the cartridge was compared with it: nothing was erased or written, and "
    "the cartridge holds what it held. Run the update again.\n";
// The zeros are part of the text and there is nothing to fill in, unlike kTallyInterrupted.
constexpr const char* kInterruptedRepeat = "\nInterrupted: 0 cartridges written, 0 failed.\n";
// Holds only before the first erase; from then on kInterruptedUpdateWriting is the true one.
constexpr const char* kInterruptedUpdate = "\nInterrupted: nothing was erased or written.\n";
constexpr const char* kInterruptedUpdateWriting =
    "\nInterrupted: sectors were erased, and the cartridge does not hold the whole image. Run the update "
    "again to finish it.\n";
// Has no newline at its end, and neither has kReadSizeNoFooter: the text printed next must bring
// its own, as kReading does.
constexpr const char* kReadSizeFromFooter = "\n\nThe cartridge's footer gives its size: %u KiB.";
constexpr const char* kReadSizeNoFooter = "\n\nThe cartridge's footer gives no size it can hold: reading all 8 MiB.";

// The values are not padded, so a byte of 5 prints as 0x5.
constexpr const char* kReadRom = "Read ROM: 0x%X, 0x%X, 0x%X, 0x%X, 0x%X, 0x%X\n";
constexpr const char* kFlashId = "Flash ID: 0x%X, 0x%X, 0x%X, 0x%X, 0x%X, 0x%X\n";
// The original's words, kept as users and their scripts know them: they do not list the table of
// accepted chips, and its 0x22 is a device code's high byte that is compared with nothing.
constexpr const char* kFlashIdMismatch =
    "*** Flash ID doesn't match expected value of 0xC2, 0xxx, 0xA8 or 0x01, 0xxx, 0x22 ***\n";
constexpr const char* kRetrying = "Retrying...\n";
// Leaves the line open: the erase polls are printed after it, and the wait ends the line once the
// chip reads erased.
constexpr const char* kErasing = "\nErasing Flash";
// --quick: the sectors under the image alone, from the chip's own table, or the whole chip.
constexpr const char* kErasingSectors = "\nErasing the %u sectors under the image (%u KiB)\n";
constexpr const char* kErasingSector = "\nErasing the sector under the image (%u KiB)\n";
// This and the other --quick texts that fall back to the whole chip end without a newline, since
// kErasing begins with one.
constexpr const char* kQuickNoTable =
    "\nThe flash chip answers no CFI table, so the sectors under the image are not known: the whole "
    "chip is erased instead.";
constexpr const char* kQuickTableNoSense =
    "\nThe flash chip's CFI table does not describe its 8 MiB in sectors: the whole chip is erased "
    "instead.";
// Nothing is wrong with the chip's table in this case: erasing the sectors one by one would just
// take longer than one chip erase.
constexpr const char* kQuickChipIsQuicker =
    "\nThe image covers so much of the chip that erasing it whole is quicker: the whole chip is "
    "erased.";
constexpr const char* kQuickTableTimes =
    "\nThe flash chip's CFI table gives sector erase times past the chip erase's own limit: the whole "
    "chip is erased instead.";
// Found out only after the sector erase was tried, whereas the other fallbacks are decided before
// anything is erased.
constexpr const char* kQuickNotErased =
    "\nThe image's sectors do not read erased after their erase, so the chip's CFI table does not "
    "match it: the whole chip is erased instead.";
// --update: the sectors compared before anything is erased.
constexpr const char* kComparingSectors =
    "\n\nComparing the cartridge with %s, each sector up to its first difference\n";
constexpr const char* kComparisonUnreadable =
    "\nA block at bank %u, offset 0x%X could not be read whole: the sectors from there on are erased and "
    "written.\n";
constexpr const char* kSectorsHoldingImage = "\nAlready holding the image: %u sector%s, %u KiB.\n";
// Follows kSectorsHoldingImage, which brings the blank space, so it has no newline in front. Both
// take the count, the plural ending and the size in KiB.
constexpr const char* kSectorsToRewrite = "To erase and write: %u sector%s, %u KiB.\n";
constexpr const char* kImageAlreadyHeld = "\nThe cartridge already holds the image: nothing is erased or written.\n";
constexpr const char* kUpdateSectorsUnknown =
    "\nThe cartridge does not hold the image, and the flash chip's CFI table does not tell its sectors: "
    "the whole chip is erased and the whole image written.";
// Unlike kUpdateSectorsUnknown, this comes after some sectors have been erased, so sectors that
// matched before can no longer be relied on.
constexpr const char* kUpdateKeptSectorsChanged =
    "\nSectors that held the image changed with the erase of the others, so the chip's CFI table does "
    "not match it: the whole chip is erased and the whole image written.";
constexpr const char* kEraseTookBelow =
    "\nThe flash chip erases more than its CFI table says: the %u KiB below the image were erased with "
    "its first sector, and are written back as they were.\n";
// The sectors named here had been left out of the work as already right; kEraseTookBelow is about
// flash outside the image, which has to be put back from what was read earlier.
constexpr const char* kEraseTookKept =
    "\nThe flash chip erases more than its CFI table says: %u sector%s (%u KiB) that held the image were "
    "erased with the others, and are written again.\n";
// Stops before the erase, so the old contents are intact; kBelowNotKept is for the failure
// afterwards, when they may be lost.
constexpr const char* kBelowUnreadable =
    "\nThe flash below the image, which the sectors' erase may reach, could not be read whole to be kept: "
    "nothing was erased or written.\n";
constexpr const char* kBelowNotKept =
    "\nThe flash below the image changed with the sectors' erase and could not be written back as it "
    "was: the banks below the image may not hold what they held.\n";
// Ends without a newline, so kRunUpdateAgain, which begins with one, can follow it.
constexpr const char* kFrameMisplaced =
    "\nThe block at bank %u, offset 0x%04X does not read as the image after the writing: the board missed "
    "an address command, and frames landed elsewhere.";
constexpr const char* kRunUpdateAgain = "\nRun the update again (--update): it erases and writes that sector afresh.\n";
constexpr const char* kQuickNothingToErase = "\nThe image is empty: there is nothing to erase.\n";
constexpr const char* kSamplingBelow =
    "\nReading the first block of every bank below the image, to check after the writing that none "
    "changed.\n";
// The space after the value parts it from the next poll on the same line.
constexpr const char* kErasePoll = "0x%X ";
// Begins with two newlines because the row of poll values is still open when the wait gives up.
// The same text serves when the port goes away during the erase.
constexpr const char* kEraseTimedOut =
    "\n\n Waiting for chip erase has timed out. Please unplug Korvane RW, re-seat the cartridge and try again.\n";
constexpr const char* kReadLengthError = "Read data length error... retrying\n\n";
constexpr const char* kFlushingRx = "Flushing RX Buffer";

constexpr const char* kWriting = "\n\nWriting to ROM (Flash cart) from %s\n";
// The doubled percent signs are for printf: printed through "%s" they would show double and shift
// the columns. Between the brackets are 64 columns, and each percent sign stands at the end of its
// quarter: 16, 32, 48 and 64.
constexpr const char* kProgressHeader =
    "[             25%%             50%%             75%%            100%%]\n";
// One column wide, so 64 of them fill the space under the header.
constexpr const char* kProgressMark = "#";
// The bar's opening bracket, under the header, and again where a line printed inside the bar
// broke it.
constexpr const char* kProgressOpen = "[";
constexpr const char* kProgressEnd = "]";
// After the marks of a read pass on a terminal: elapsed, left, rate.
constexpr const char* kProgressStatus = " %s elapsed, %s left, %lu KiB/s";
// The same, shorter, where the console's width leaves less room after the marks.
constexpr const char* kProgressStatusShort = " %s left, %lu KiB/s";
// The shortest form, without the rate, for a console too narrow for kProgressStatusShort.
constexpr const char* kProgressStatusLeft = " %s left";
// Takes the port's name, and starts on a new line because the port may go away in the middle of a
// bar.
constexpr const char* kPortWentAway = "\nThe board's port %s went away: unplugged or reset?\n";
constexpr const char* kWriteTimedOut =
    "\n\nWriting has timed out. Please unplug Korvane RW, re-seat the cartridge and try again.\n";

}  // namespace messages
