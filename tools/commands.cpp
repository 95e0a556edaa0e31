// SPDX-License-Identifier: Apache-2.0
// The fpmctl commands: the table main() dispatches on (name, arguments, help, options, the function that
// runs it). Each family of commands lives in a file of its own (cmd_*.cpp, see tools/commands.hpp). A new
// command is a function in its family's file (its sub-commands a table for run_subcommand()), declared in
// commands.hpp, that runs the procedure of jobs/ the windows run, and a row here; the tool's help lists
// the rows in this order.
#include "tools/commands.hpp"

namespace fpmctl {

// Holds one row per command, in the order of its fields: name, argument line, one-line summary,
// long help, options, and the function to run. The flag beside an option says whether it takes a
// value, so "delete" has sub with true and yes with false. A row and its function must agree:
// cmd_delete() asks for sub, all, admin, yes and no-backup by these very names. What the help
// writes as -o stands in the lists as "output". Options that may be repeated, such as template or
// group, carry no special mark here; only their help says so.
const std::vector<Command>& commands() {
    // Built on the first call and kept until the program ends, so it is ready even if another
    // static object asks for it during start-up. Adjacent string literals join into one help text,
    // so each line needs its own \n or it runs into the next. An empty string or {} stands for no
    // arguments, no long help or no options, as in the row of "lock". Limits in the help are typed
    // by hand: "0 to 9" for --sub has to follow FPM_MAX_TEMPLATES_PER_USER, and the 256 bytes of
    // "usermem" FPM_MAX_USER_MEMORY, when those change.
    static const std::vector<Command> c = {
        {"search",
         "",
         "find a module and the settings it answers to",
         "Tries every baud rate, single and network protocol, plain and ASCII packets on the serial port given\n"
         "with --port (or FPM_PORT), or on every serial port of this machine when none is given; with --tcp\n"
         "it asks the module at HOST:PORT. Prints the connection options that reach each module found; on a\n"
         "multi-drop line (a module in network protocol) every module that answers the ID question.\n",
         {},
         cmd_search},
        {"info",
         "",
         "module string, firmware, serial number, template counts",
         "Reads the module's firmware version, build and serial number and how many templates it holds and fits.\n",
         {},
         cmd_info},
        {"users",
         "",
         "list the users with their templates and access rules",
         "One line per user: ID, number of templates, administrator level, security level and authentication type.\n"
         "  --csv   as CSV (id, templates, admin_level, security_level, auth_type, entrance_limit), with the\n"
         "          rules by name; 'fpmctl rules import' reads it back\n",
         {{"csv", false}},
         cmd_users},
        {"enroll",
         "[ID]",
         "enrol a finger (or template files, or a bitmap) under ID",
         "Without ID (or with 0) the module chooses the ID. A finger is scanned on the sensor unless --template\n"
         "or --image gives it; Ctrl+C during the wait for a finger cancels the command.\n"
         "  --option NAME     none, auto-id, add-new (another finger for an existing user), check-id,\n"
         "                    check-finger, check-finger-auto-id, add-duress (default: auto-id without ID,\n"
         "                    none with one)\n"
         "  --admin           the module first verifies an administrator's finger\n"
         "  --template FILE   a .dat template file of the module's template size; up to 10 (repeat the option)\n"
         "                    where the firmware takes them\n"
         "  --image FILE      an 8-bit .bmp fingerprint image\n",
         {{"option", true}, {"admin", false}, {"template", true}, {"image", true}},
         cmd_enroll},
        {"identify",
         "",
         "find whose finger is on the sensor",
         "Prints the user ID and the index of the matching template. Ctrl+C cancels the wait for a finger.\n"
         "  --template FILE   identify a .dat template file (of the module's template size) instead\n"
         "  --image FILE      identify an 8-bit .bmp image instead\n",
         {{"template", true}, {"image", true}},
         cmd_identify},
        {"verify",
         "ID",
         "check a finger against the templates of ID",
         "Prints the index of the matching template. Ctrl+C cancels the wait for a finger.\n"
         "  --template FILE   verify a .dat template file (of the module's template size) instead\n"
         "  --image FILE      verify an 8-bit .bmp image instead\n"
         "  --host FILE       (no ID) match the finger against template files only, not the module's store;\n"
         "                    repeat for up to 10 files\n",
         {{"template", true}, {"image", true}, {"host", true}},
         cmd_verify},
        {"delete",
         "ID | FIRST-LAST | --all",
         "delete a user, a range of users, or everyone",
         "  --sub N           only template N (0 to 9) of the user\n"
         "  --all             every user and template; needs --yes (or an answer on a terminal)\n"
         "  --admin           with --all: the module first verifies an administrator's finger\n"
         "  --yes             confirm --all\n"
         "  --no-backup       with --all: no backup of the store first (by default it is saved to a dated .db\n"
         "                    in $XDG_DATA_HOME/Orvanta/backups, ~/.local/share/Orvanta/backups, the newest 20 kept)\n",
         {{"sub", true}, {"all", false}, {"admin", false}, {"yes", false}, {"no-backup", false}},
         cmd_delete},
        {"template",
         "read ID FILE | scan FILE",
         "read a user's templates, or scan one, into .dat files",
         "read ID FILE   the templates of ID; FILE for one template, FILE-0.dat, FILE-1.dat ... for several\n"
         "scan FILE      a template of the finger on the sensor, not stored in the module\n"
         "  --sub N        read only template N (0 to 9)\n",
         {{"sub", true}},
         cmd_template},
        {"image",
         "scan FILE | read FILE",
         "scan a finger, or read the last scan, into a .bmp",
         "scan FILE   scans the finger on the sensor and saves its image as an 8-bit grey bitmap\n"
         "read FILE   saves the image of the module's last scan\n",
         {},
         cmd_image},
        {"db",
         "save FILE | load FILE | show FILE | check FILE | diff A B | merge A B -o OUT | extract FILE --user ID -o DIR",
         "copy the whole template store to a .db file and back; read .db files",
         "save FILE   every user with its templates and access rules; Ctrl+C or SIGTERM stops it before\n"
         "            the next user and leaves FILE as it was\n"
         "load FILE   erases the module's store and rebuilds it from FILE; needs --yes (or an answer on a\n"
         "            terminal). The store is first saved to a dated .db in $XDG_DATA_HOME/Orvanta/backups\n"
         "            (~/.local/share/Orvanta/backups; the newest 20 are kept). Ctrl+C or SIGTERM ends the load\n"
         "            after the user being sent, says what the module holds and where the backup is\n"
         "  --yes       confirm the load\n"
         "  --no-backup no backup of the store before the load\n"
         "Without a module (files are checked as 'db load' checks them; a damaged file is refused):\n"
         "show FILE           the users with their templates and rules, the template size, the module's count\n"
         "check FILE          whether FILE is sound; with a module named (--port, --tcp, FPM_PORT, FPM_TCP)\n"
         "                    whether that module could take it and why not, before anything is erased\n"
         "diff A B            users added, removed and changed from A to B\n"
         "merge A B -o OUT    A and B joined into OUT; users in both that differ are refused\n"
         "  --prefer first|second   which file wins for users in both\n"
         "extract FILE --user ID -o DIR   that user's templates as DIR/ID-0.dat, DIR/ID-1.dat ...\n",
         {{"yes", false}, {"no-backup", false}, {"output", true}, {"prefer", true}, {"user", true}},
         cmd_db},
        {"param",
         "get [NAME]... | set NAME VALUE... | save | list [NAME]...",
         "read and write system parameters, by name or identifier",
         "NAME is the parameter's name (\"Security Level\", security-level) or its identifier (0x66); VALUE is\n"
         "one of its choice texts (\"1/1,000\", \"On\"), a number where the parameter is one, or a raw 0x.. value.\n"
         "get [NAME]...        the parameters named, or all of them, shown as their choice texts\n"
         "set NAME VALUE...    writes them in order (written values last until a power cycle unless saved)\n"
         "save                 keeps the current parameters over a power cycle\n"
         "list [NAME]...       the names and choice texts (no module needed)\n"
         "  --save             with set: save afterwards\n",
         {{"save", false}},
         cmd_param},
        {"config",
         "save FILE | load FILE | show FILE",
         "save, load or show a .cfg configuration file",
         "save FILE   the chosen blocks of the module's configuration\n"
         "load FILE   applies the file's blocks of the chosen kinds to the module (in file order)\n"
         "show FILE   the file's comment and blocks, parameters with their choice texts (no module needed)\n"
         "  --blocks LIST    comma-separated kinds: parameters, gpio, io, wiegand, or all (the kinds the\n"
         "                   module has when saving, every kind in the file when loading; default: parameters)\n"
         "  --comment TEXT   with save: the file's comment (default: the module string and \": System Parameters\")\n"
         "  --save           with load: save the parameters in the module afterwards\n",
         {{"blocks", true}, {"comment", true}, {"save", false}},
         cmd_config},
        {"log",
         "[show] | clear",
         "read (or clear) the module's event log",
         "show    the records with their time, event, source, user ID and custom field (default: all)\n"
         "clear   deletes every record; needs --yes (or an answer on a terminal)\n"
         "  --latest N            only the newest N records\n"
         "  --start I --count N   N records from index I (0 is the oldest)\n"
         "  --yes                 confirm clear\n",
         {{"latest", true}, {"start", true}, {"count", true}, {"yes", false}},
         cmd_log},
        {"time",
         "get | set [now | \"YYYY-MM-DD HH:MM:SS\"]",
         "read or set the module's clock",
         "The module keeps local time; set without a time takes this machine's clock.\n",
         {},
         cmd_time},
        {"usermem",
         "read [FILE] | write FILE",
         "read or write the module's user memory",
         "read [FILE]   the 256 bytes of user memory into FILE, or as hexadecimal rows\n"
         "write FILE    FILE (at most 256 bytes) into the user memory from its start; the rest keeps its bytes\n"
         "  --save        with write: save in the module afterwards\n",
         {{"save", false}},
         cmd_usermem},
        {"upgrade",
         "FILE",
         "send a firmware file with the upgrade command",
         "Sends FILE (.bin) to the running module in data packets and waits for its verdict.\n"
         "  --packet-size N   data-packet size (default 16384; 1024 with --high-latency, 256 with --beacon)\n"
         "  --high-latency    a slow network: longer waits and smaller packets\n",
         {{"packet-size", true}, {"high-latency", false}},
         cmd_upgrade},
        {"comm-test",
         "",
         "echo test of the link",
         "Sends the echo command with a known data block and reports each answer; Ctrl+C stops after the try\n"
         "in progress. Exit status 1 when any try failed.\n"
         "  --size N    data bytes per try (0 to 65536, default 0)\n"
         "  --tries N   number of tries (default 1)\n",
         {{"size", true}, {"tries", true}},
         cmd_comm_test},
        {"rules",
         "get ID... | set ID... OPTION... | import FILE.csv",
         "read or set users' access rules, or set them from a CSV file",
         "get ID...            administrator level, security level, authentication type, entrance limit\n"
         "set ID... OPTION...  sets the rules given for each user:\n"
         "  --admin LEVEL      None, Enroll, Delete, All (or 0 to 3)\n"
         "  --security LEVEL   Default, 1/1,000 ... (or 0 to 13)\n"
         "  --auth TYPE        Fingerprint, Bypass, Reject (or 0, 1, 3)\n"
         "  --limit N          entrance limit 1 to 7, or Infinite (0)\n"
         "import FILE.csv      a heading line naming an id column and any of admin_level, security_level,\n"
         "                     auth_type, entrance_limit (as 'users --csv' writes; ',' or ';' separated);\n"
         "                     an empty cell leaves the rule; the whole file is checked before the module is\n"
         "                     asked anything\n",
         {{"admin", true}, {"security", true}, {"auth", true}, {"limit", true}},
         cmd_rules},
        {"blacklist",
         "list | add ID... | delete ID... | delete --all",
         "read or change the module's blacklist",
         "list            the user IDs on the blacklist\n"
         "add ID...       puts the users on it\n"
         "delete ID...    takes them off; with --all empties it\n",
         {{"all", false}},
         cmd_blacklist},
        {"card",
         "read | write ID FILE [FILE2] | format | mode [MODE] | layout | keys primary|secondary|options",
         "read and write smart cards; the reader's mode, card layout and site keys",
         "read                 the card on the reader: its user, rules, templates and access groups\n"
         "  -o DIR             also write its templates as DIR/card-ID-N.dat (readable by the owner only)\n"
         "write ID FILE [FILE2]  writes a card for user ID with one or two templates (.dat files)\n"
         "  --security N       security level 0 to 15 (default 0)\n"
         "  --limit N          entrance limit 0 (none) to 15\n"
         "  --group N          an access group (0 to 254); up to 4 times\n"
         "  --duress1, --duress2   marks a template as a duress finger\n"
         "format               erases the card on the reader; needs --yes (or an answer on a terminal)\n"
         "  --flag N           the format flag passed to the module (default 0)\n"
         "mode [MODE]          shows or sets the operation mode: disable, verify-id or verify-template\n"
         "layout               shows the card layout; any of these options change it:\n"
         "  --template-size N --header-block N --template1-block N --template1-blocks N\n"
         "  --template2-block N --template2-blocks N\n"
         "keys options         shows whether the secondary key is used and auto update is on\n"
         "keys options --use-secondary 0|1 --auto-update 0|1   sets them (needs the primary key)\n"
         "keys primary         replaces the primary key; keys secondary replaces the secondary one\n"
         "Changes of the mode, the layout and the keys are saved in the module.\n"
         "Site keys are 12 hexadecimal digits, read from the terminal (without echo), from standard input\n"
         "(one line each), or from files; never from the command line:\n"
         "  --key-file FILE    the current primary key\n"
         "  --new-key-file FILE   the new key\n",
         {{"output", true},
          {"security", true},
          {"limit", true},
          {"group", true},
          {"duress1", false},
          {"duress2", false},
          {"yes", false},
          {"flag", true},
          {"template-size", true},
          {"header-block", true},
          {"template1-block", true},
          {"template1-blocks", true},
          {"template2-block", true},
          {"template2-blocks", true},
          {"use-secondary", true},
          {"auto-update", true},
          {"key-file", true},
          {"new-key-file", true}},
         cmd_card},
        {"lock", "", "lock the module", "", {}, cmd_lock},
        {"unlock",
         "",
         "unlock the module with its password",
         "The 16-byte password is read as 32 hexadecimal digits from the terminal (without echo), from\n"
         "standard input, or from a file; never from the command line.\n"
         "  --password-file FILE   read it from FILE\n",
         {{"password-file", true}},
         cmd_unlock},
        {"reset", "", "reset the module", "", {}, cmd_reset},
        {"calibrate", "", "calibrate the sensor (and save the calibration)", "", {}, cmd_calibrate},
    };
    // The caller gets a reference to the one table, not a copy. Since the vector is const and
    // static, its rows do not move, and a pointer or reference to a row stays valid while the
    // program runs.
    return c;
}

}  // namespace fpmctl
