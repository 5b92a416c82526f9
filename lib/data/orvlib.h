// The data library: the one way the programs reach the BBS's data files.
//
// Start-up (InitializeOrvLib) reads SYSDAT1.DAT, counts the conferences and
// file areas, opens USERS.DAT and USERS.SUP for the whole run and loads the
// user name indexes. Then there is one open, read, write and count operation
// per file, the message index searches, the user lookups and three text
// helpers. Every file is opened deny-none through the shared-file layer
// (data/fs.h) and each record transfer is locked for its own duration.
//
// Paths are formed from `orvtel_dir`, the main BBS directory (a host path
// such as /home/bbs or a DOS path; '/' and '\' both separate components):
// "<orvtel_dir>\MWORK\MCONF.DAT" and so on. A data file that cannot be
// opened for update is created empty; SYSDAT1.DAT is never created.
//
// Failures are fatal: the operation prints its message (the exact texts are
// in the units that raise them) on stderr and ends the program with status 1.
// Only the two message index searches and userindex_search return -1 instead.
//
// Record numbers count from 1. Counts are plain ints and byte offsets 64-bit,
// so nothing wraps where the files outgrow their 16-bit DOS sizes.
//
// The library keeps one current record per file in the globals below and is
// not re-entrant.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "data/records.h"

// ---- library state ----------------------------------------------------------

extern std::string orvtel_dir;     // main BBS directory, set before start-up

extern sysdat1 SYSDATA;            // the SYSDAT1.DAT record
extern messconf MCONFDATA;         // conference record last read / to write
extern messptr MPTRDATA;           // message header last read / to write
extern messidx MIDXDATA;           // index record last read or probed
extern farea FAREADATA;            // file-area record last read / to write

extern std::FILE* mcfile;          // MCONF.DAT
extern std::FILE* mpfile;          // the open conference's Mnnnn.PTR
extern std::FILE* mifile;          // the open conference's Mnnnn.IDX
extern std::FILE* fafile;          // FAREA.DAT

extern int NumberOfMessageAreas;   // MCONF.DAT records at start-up
extern int NumberOfFileAreas;      // FAREA.DAT records at start-up

// ---- user-file state ----------------------------------------------------------

extern userrec USERDATA;                    // user record last read / to write
extern std::vector<messlmr> MESSLMR;      // supplemental record, per conference
extern std::vector<std::uint16_t> FILEUSER; // supplemental record, per file area
extern std::vector<userindex> USERINDEX;    // the whole of USERS.IDX
extern std::vector<userindex> ALIASINDEX;   // ALIAS.IDX; empty unless aliases are on

extern std::FILE* ufile;           // USERS.DAT, open for the whole run
extern std::FILE* usfile;          // USERS.SUP, open for the whole run

extern int NumberOfUsers;          // USERS.DAT records at start-up
// Bytes of one USERS.SUP record: conferences x 10 + file areas x 2.
extern std::int64_t SupplementalLength;

// ---- start-up and system record ---------------------------------------------------

// Reads SYSDAT1.DAT, counts conferences and file areas, opens USERS.DAT and
// USERS.SUP (they stay open) and loads USERS.IDX (and ALIAS.IDX when the
// alias flag of SYSDATA is on). Creates missing data files empty.
void InitializeOrvLib();

void read_orvtel_sysobj();         // SYSDAT1.DAT -> SYSDATA
void write_orvtel_sysobj();        // SYSDATA -> SYSDAT1.DAT

// ---- message base -----------------------------------------------------------------

void open_mconf();                 // MCONF.DAT as mcfile
void read_mconf(int n);            // record n -> MCONFDATA
void write_mconf(int n);           // MCONFDATA -> record n
int mconf_numrecords();            // records; leaves mcfile at its end

void open_mptr(int conference);    // Mnnnn.PTR as mpfile
void read_mptr(int n);
void save_mptr(int n);
int mptr_numrecords();

void open_midx(int conference);    // Mnnnn.IDX as mifile
void read_midx(int n);
void write_midx(int n);
int midx_numrecords();

// Record number of message `number` in mifile, or -1. MIDXDATA holds the
// record found (or the last one probed).
int midx_search(std::int32_t number);
// Record number of the first message numbered `number` or higher, or -1.
int midx_getnext(std::int32_t number);

// ---- file areas ---------------------------------------------------------------------

void open_files();                 // FAREA.DAT as fafile
void read_files(int n);
void save_files(int n);
int files_numrecords();

// ---- user files -------------------------------------------------------------------

void open_user();                  // USERS.DAT as ufile
void read_user(int n);             // record n -> USERDATA
void save_user(int n);             // USERDATA -> record n
int user_numrecords();

void open_sup();                   // USERS.SUP as usfile
void read_sup(int n);              // record n -> MESSLMR, FILEUSER
void save_sup(int n);              // MESSLMR, FILEUSER -> record n

// USERS.DAT record number of the user with this name key, or -1; searches
// ALIAS.IDX as well when aliases are enabled.
int userindex_search(std::uint32_t key);

// Counts one new message of `conference` (from 1): the sender's `posted`
// and the recipient's `waiting` for that conference go up by one. Each
// user's record stays locked from its read to its save, so nodes counting at
// the same moment lose no increment. An unknown key is skipped.
void update_from_to(std::uint32_t from_key, std::uint32_t to_key, int conference);

// ---- text helpers (NUL-terminated texts, changed in place) -------------------------

void strip_newline(char* text);    // removes one trailing '\n'
void strip_spaces(char* text);     // removes leading and trailing ' '
char* initial_caps(char* text);    // "hELLO wORLD" -> "Hello World"

// ---- fatal end ----------------------------------------------------------------------

// Ends the program with status 1 after printing `message` exactly as given on
// stderr (dos::EndFatal: in the message box too while a screen is up).
[[noreturn]] void orvlib_fatal(std::string_view message);
