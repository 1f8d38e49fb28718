// What a new user of vrnx-sim types by mistake, and what it must then do:
// run nothing that was not asked for, write nothing, and say once what is
// wrong and what is allowed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "vrnx_sim_process.h"

using namespace vrnxsim_test;
namespace fs = std::filesystem;

namespace {

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct Case {
  std::vector<std::string> args;
  int exitCode;
  std::vector<std::string> inErr;
  std::vector<std::string> notInErr;
};

// Every name in folder, and the bytes of the results in vrnx-out/.
std::pair<std::set<std::string>, std::map<std::string, std::string>> Snapshot(
    const ScratchFolder& f) {
  std::set<std::string> names;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(f.path()))
    names.insert(e.path().string());
  return {names, FilesIn(f.path() + "/vrnx-out")};
}

// Runs each case in f after a run whose results are in vrnx-out/: a refused
// call leaves every file as it was and prints nothing on standard output.
void ExpectRefusedAndNothingWritten(const ScratchFolder& f, const std::vector<Case>& cases) {
  ASSERT_EQ(RunVrnxSim(f, {"run", "--time", "0.5", "-q"}).exitCode, 0);
  const auto before = Snapshot(f);
  for (const Case& c : cases) {
    ProcessResult r = RunVrnxSim(f, c.args);
    const std::string what = Args(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << what << "\n" << r.err;
    for (const std::string& s : c.inErr)
      EXPECT_TRUE(Has(r.err, s)) << what << ": " << s << "\n" << r.err;
    for (const std::string& s : c.notInErr)
      EXPECT_FALSE(Has(r.err, s)) << what << ": " << s << "\n" << r.err;
    EXPECT_EQ(r.out, "") << what;
    EXPECT_TRUE(Snapshot(f) == before) << what;
  }
}

}  // namespace

TEST(VrnxSimMistakes, OneCommandACallAndHelpOfACommandRunsNothing) {
  // "help run" and "list run" replaced the previous results with a run of
  // the built-in experiment.
  ScratchFolder refused;
  refused.Write("e.json", "");
  ExpectRefusedAndNothingWritten(
      refused, {
                   {{"list", "run"}, 3, {"run: cannot read the experiment file"}, {}},
                   {{"run", "list"}, 3, {"list: cannot read the experiment file"}, {}},
                   {{"example", "run"}, 2, {"run"}, {}},
                   {{"schema", "run"}, 2, {"run"}, {}},
                   {{"run", "e.json", "list"}, 2, {"list"}, {}},
                   {{"help", "rnu"}, 2, {"unknown command \"rnu\"; did you mean \"run\"?"}, {}},
               });

  ScratchFolder f;
  struct Help {
    std::vector<std::string> args;
    std::string usage;
  };
  for (const Help& h : {Help{{"help", "run"}, "Usage: vrnx-sim run [OPTIONS] [FILE]"},
                        Help{{"help", "list"}, "Usage: vrnx-sim list"},
                        Help{{"help", "replay"}, "vrnx-sim replay TRACE"},
                        Help{{"help"}, "Usage: vrnx-sim [OPTIONS] [SUBCOMMAND]"}}) {
    ProcessResult r = RunVrnxSim(f, h.args);
    EXPECT_EQ(r.exitCode, 0) << Args(h.args) << "\n" << r.err;
    EXPECT_TRUE(Has(r.out, h.usage)) << Args(h.args) << "\n" << r.out;
    EXPECT_EQ(FilesIn(f.path()).size(), 0u) << Args(h.args);
  }
}

TEST(VrnxSimMistakes, OptionBeforeTheCommandIsNamedNotTakenForTheCommand) {
  // "--out x run" was "unknown command \"x\"".
  ScratchFolder f;
  ExpectRefusedAndNothingWritten(
      f, {
             {{"--out", "x", "run"}, 2, {"--out: an option of a command goes after it"}, {"\"x\""}},
             {{"--out=x", "run"}, 2, {"--out: an option of a command goes after it"}, {}},
             {{"-q", "run"}, 2, {"-q: an option of a command goes after it"}, {}},
         });
}

TEST(VrnxSimMistakes, RefusedValueIsShownAsTypedAndOnlyWithWhatItsOptionTakes) {
  ScratchFolder f;
  ExpectRefusedAndNothingWritten(
      f, {
             // Six digits showed "--rate 111.111", a rate the dialog takes.
             {{"run", "--rate", "111.1112"}, 3, {"--rate 111.1112: cannot be set"}, {}},
             {{"run", "--period", "8.99999999"}, 3, {"--period 8.99999999: cannot be set"}, {}},
             {{"run", "--period", "1500000.1"}, 3, {"--period 1500000.1: cannot be set"}, {}},
             {{"run", "--samples", "1099511627777"}, 3, {"--samples 1099511627777:"}, {}},
             // NaN went into the file's field as JSON's null: "must be a number, not null".
             {{"run", "--time", "nan"}, 2, {"--time nan:", "a number of seconds"}, {"null"}},
             {{"run", "--rate=inf"}, 2, {"--rate inf:", "a rate in Hz"}, {"null"}},
             {{"run", "--period", "-inf"}, 2, {"--period -inf:", "milliseconds"}, {"null"}},
             // Two options that exclude each other: neither value is at fault.
             {{"run", "--rate", "5", "--period", "30"}, 2, {"--rate excludes --period"}, {"takes"}},
         });
}

TEST(VrnxSimMistakes, WorksheetRunRefusesTheOptionsItWouldIgnore) {
  ScratchFolder f;
  f.Write("e.json", RunVrnxSim(f, {"example"}).out);
  ASSERT_EQ(RunVrnxSim(f, {"save", "e.json", "w.wks", "-q"}).exitCode, 0);
  // The worksheet keeps the rate and block size it was saved with (50 Hz,
  // blocks of 10): "--rate 10 --block-size 5" were dropped without a word.
  std::vector<Case> cases;
  for (const std::vector<std::string>& option : {std::vector<std::string>{"--rate", "10"},
                                                 {"--period", "30"},
                                                 {"--block-size", "5"},
                                                 {"--modules", "Analog"},
                                                 {"--channels", "sine"}}) {
    std::vector<std::string> args = {"run", "e.json", "--worksheet", "w.wks", "--time", "1"};
    args.insert(args.end(), option.begin(), option.end());
    cases.push_back({args, 2, {option[0] + " cannot go with --worksheet"}, {}});
  }
  ExpectRefusedAndNothingWritten(f, cases);

  // --time still applies to a worksheet's run.
  ProcessResult r = RunVrnxSim(f, {"run", "e.json", "--worksheet", "w.wks", "--time", "1", "-q"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Csv csv = ReadCsv(f.Read("vrnx-out/module01_VRNX_AI.csv"));
  ASSERT_FALSE(csv.rows.empty());
  EXPECT_NEAR(csv.Column("time_s").back(), 1.0, 0.25);
}

TEST(VrnxSimMistakes, UnusableInputFileIsSaidOnceWithTheReason) {
  ScratchFolder f;
  fs::create_directory(f.path() + "/dir.json");
  // A results CSV given as the experiment file: not read into memory (one
  // larger than the memory ended in std::bad_alloc and an abort).
  { std::ofstream big(f.path() + "/big.csv"); }
  fs::resize_file(f.path() + "/big.csv", std::uintmax_t(65) << 20);
  f.Write("e.json", RunVrnxSim(f, {"example"}).out);
  const std::vector<Case> cases = {
      // A folder was "parse error at line 1, column 1".
      {{"run", "dir.json"}, 3, {"dir.json: is a folder, not a file"}, {"parse error"}},
      {{"list", "dir.json"}, 3, {"dir.json: is a folder, not a file"}, {"parse error"}},
      {{"save", "dir.json", "w.wks"}, 3, {"dir.json: is a folder, not a file"}, {"parse error"}},
      {{"run", "missing.json"},
       3,
       {"missing.json: cannot read the experiment file: No such file or directory"},
       {}},
      {{"run", "big.csv"}, 3, {"big.csv: is too large (65 MiB;", "up to 64 MiB"}, {}},
      // The worksheet's name came twice: "w.wks: cannot read w.wks".
      {{"run", "--worksheet", "missing.wks"},
       3,
       {"missing.wks: cannot read the worksheet: No such file or directory"},
       {}},
      {{"run", "--worksheet", "dir.json"}, 3, {"dir.json: is a folder, not a file"}, {}},
      {{"run", "--worksheet", "e.json"}, 3, {"vrnx-sim: e.json: not a worksheet\n"}, {}},
  };
  ExpectRefusedAndNothingWritten(f, cases);
  for (const Case& c : cases) {
    ProcessResult r = RunVrnxSim(f, c.args);
    const std::string& file = c.args[c.args.size() - (c.args[0] == "save" ? 2 : 1)];
    EXPECT_EQ(Count(r.err, file), 1u) << Args(c.args) << "\n" << r.err;
  }
}

TEST(VrnxSimMistakes, NameOfLettersBeyondAsciiIsMeasuredInBytes) {
  // Twelve characters, eighteen bytes: "longer than 12 characters" was false.
  const std::string file = R"({
    "units": [{"name": "VRNX000001", "analog": [{"row": 1, "signal": {"kind": "sine"}}]}],
    "modules": [{"class": "VRNX_AI", "name": "Ünïcödé_mödü",
                 "channels": [{"name": "s", "row": 1}]}]
  })";
  ScratchFolder f;
  f.Write("u.json", file);
  ExpectRefusedAndNothingWritten(
      f, {{{"run", "u.json"},
           3,
           {"field \"modules[0].name\" takes 18 bytes, more than the 12 it may have"},
           {"longer than 12 characters"}}});
}

TEST(VrnxSimMistakes, NumberOptionsTakeDecimalNumbersOnly) {
  // The parser took hexadecimal and blanks ("--time 0x10" ran 16 s) and read
  // a leading zero as octal ("--block-size 010" ran blocks of 8).
  ScratchFolder f;
  std::vector<Case> cases;
  const std::pair<std::string, std::string> refused[] = {
      {"--time", "0x10"},     {"--time", " 1"},
      {"--time", "1 "},       {"--time", ""},
      {"--time", "inf"},      {"--time", "1e999"},
      {"--rate", "0x32"},     {"--rate", "nan"},
      {"--period", "0x1p4"},  {"--period", "20ms"},
      {"--samples", "0x10"},  {"--samples", "1e2"},
      {"--samples", "+"},     {"--block-size", "0x5"},
      {"--block-size", "5."}, {"--seed", "0x10"},
      {"--seed", "-1"},       {"--seed", "4294967296"},
      {"--seed", "0o17"},     {"--samples", "99999999999999999999"},
  };
  for (const auto& [option, value] : refused) {
    const std::string shown = value.empty() || Has(value, " ") ? "\"" + value + "\"" : value;
    cases.push_back(
        {{"run", option, value}, 2, {option + " " + shown + ": ", option + " takes "}, {}});
  }
  ExpectRefusedAndNothingWritten(f, cases);

  // What a person writes as a decimal number is read as one.
  struct Taken {
    std::vector<std::string> args;
    std::string meta, value;
  };
  for (const Taken& t :
       {Taken{{"--block-size", "010"}, "block size", "10 scans"},
        Taken{{"--seed", "010"}, "seed", "10"}, Taken{{"--seed=+7"}, "seed", "7"}}) {
    std::vector<std::string> args = {"run", "--time", "1", "-q", "--no-plot"};
    args.insert(args.end(), t.args.begin(), t.args.end());
    ProcessResult r = RunVrnxSim(f, args);
    ASSERT_EQ(r.exitCode, 0) << Args(args) << "\n" << r.err;
    EXPECT_EQ(ReadCsv(f.Read("vrnx-out/module01_VRNX_AI.csv")).Meta(t.meta), t.value) << Args(args);
  }
  for (const char* time : {"+1.5", "1.5", "15e-1", ".15E1", "1.50"}) {
    ProcessResult r = RunVrnxSim(f, {"run", "--time", time, "-q", "--no-plot"});
    ASSERT_EQ(r.exitCode, 0) << time << "\n" << r.err;
    const Csv csv = ReadCsv(f.Read("vrnx-out/module01_VRNX_AI.csv"));
    ASSERT_FALSE(csv.rows.empty()) << time;
    EXPECT_NEAR(csv.Column("time_s").back(), 1.5, 0.25) << time;
  }
}

TEST(VrnxSimMistakes, AnEmptyNameInAListIsRefusedWhereverItIs) {
  // "a,,b", ",a" and "a," ran with the empty names dropped; only "" was refused.
  ScratchFolder f;
  std::vector<Case> cases;
  for (const char* option : {"--modules", "--channels"}) {
    const std::string o = option, name = o == "--modules" ? "Analog" : "sine";
    for (const std::string& list : {name + ",," + name, "," + name, name + ",", std::string()}) {
      const std::string shown = list.empty() ? "\"\"" : list;
      cases.push_back({{"run", o, list}, 2, {o + " " + shown + ": a name is empty"}, {}});
    }
    cases.push_back({{"run", o, name, o, ""}, 2, {o + " " + name + ",: a name is empty"}, {}});
  }
  ExpectRefusedAndNothingWritten(f, cases);

  // A list given in two parts is one list.
  ProcessResult r =
      RunVrnxSim(f, {"run", "--time", "1", "-q", "--channels", "sine", "--channels", "square"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadCsv(f.Read("vrnx-out/module01_VRNX_AI.csv")).header,
            (std::vector<std::string>{"time_s", "sine [V]", "square [V]"}));
}

TEST(VrnxSimMistakes, DamagedExperimentFileIsTheFilesFaultNotAnOptions) {
  // A key given twice ran with the last one, silently; a misspelt key of
  // "run", or a "run" that is no object, was blamed on --time ("--time:
  // unknown field").
  ScratchFolder f;
  const std::string good = RunVrnxSim(f, {"example"}).out;
  auto with = [&good](const std::string& from, const std::string& to) {
    std::string t = good;
    const std::size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return t.replace(at, from.size(), to);
  };
  f.Write("plain.json", good);
  f.Write("seed.json", with("\"seed\": 1,", "\"seed\": 5, \"seed\": 1,"));
  f.Write("run.json", with("\"run\": {", "\"run\": {\"duration_s\": 0.5, "));
  f.Write("name.json", with("\"name\": \"Analog\",", "\"name\": \"Analog\", \"name\": \"A2\","));
  f.Write("typo.json", with("\"duration_s\": 4.0", "\"duration\": 4.0"));
  f.Write("number.json", with("\"run\": {\"duration_s\": 4.0, \"speed\": \"fast\"}", "\"run\": 4"));
  // Digits past 64 bits were "must be a whole number, not 1e+20".
  f.Write("huge.json", with("\"seed\": 1,", "\"seed\": 100000000000000000000,"));
  std::vector<Case> cases;
  for (const std::vector<std::string>& option :
       {std::vector<std::string>{}, {"--time", "1"}, {"--samples", "20"}, {"--rate", "10"}}) {
    auto run = [&option](const char* file) {
      std::vector<std::string> args = {"run", file};
      args.insert(args.end(), option.begin(), option.end());
      return args;
    };
    cases.push_back(
        {run("seed.json"), 3, {"vrnx-sim: seed.json: field \"seed\" is given twice\n"}, {}});
    cases.push_back({run("run.json"),
                     3,
                     {"vrnx-sim: run.json: field \"run.duration_s\" is given twice\n"},
                     {}});
    cases.push_back({run("huge.json"),
                     3,
                     {"vrnx-sim: huge.json: field \"seed\" must be between 0 and 4294967295, not "},
                     {"whole number"}});
    cases.push_back({run("name.json"),
                     3,
                     {"vrnx-sim: name.json: field \"modules[0].name\" is given twice\n"},
                     {}});
    if (!option.empty() && option[0] != "--rate") {
      cases.push_back({run("typo.json"),
                       3,
                       {"vrnx-sim: typo.json: field \"run.duration\" unknown field"},
                       {option[0] + ":"}});
      cases.push_back({run("number.json"),
                       3,
                       {"vrnx-sim: number.json: field \"run\" must be an object, not a number\n"},
                       {option[0] + ":"}});
    }
  }
  // Files given in place of one: the parser's "invalid literal; last read:"
  // sent the byte itself to the terminal.
  f.Write("plot.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  ASSERT_EQ(RunVrnxSim(f, {"save", "plain.json", "w.wks", "-q"}).exitCode, 0);
  f.Write("latin.json", with("\"name\": \"Analog\"", "\"name\": \"Anal\xF6g\""));
  cases.push_back(
      {{"run", "plot.png"}, 3, {"plot.png: is not a text file (it holds NUL bytes)"}, {"\x89"}});
  cases.push_back({{"run", "w.wks"},
                   3,
                   {"w.wks: is a worksheet, not an experiment file (a worksheet goes after "
                    "--worksheet)\n"},
                   {}});
  cases.push_back(
      {{"run", "latin.json"},
       3,
       {"latin.json: field \"modules[0].name\" parse error", "last read: '\"Anal\\xF6'"},
       {"\xF6"}});
  ExpectRefusedAndNothingWritten(f, cases);

  // A byte order mark and Windows line ends are a text editor's: the same run.
  f.Write("bom.json", "\xEF\xBB\xBF" + good);
  std::string crlf;
  for (char c : good) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  f.Write("crlf.json", crlf);
  std::map<std::string, std::string> first;
  for (const char* file : {"plain.json", "bom.json", "crlf.json"}) {
    ProcessResult r = RunVrnxSim(f, {"run", file, "--time", "0.5", "-q", "--no-plot"});
    ASSERT_EQ(r.exitCode, 0) << file << "\n" << r.err;
    std::map<std::string, std::string> csv = CsvFiles(f.path() + "/vrnx-out");
    for (auto& [name, text] : csv) text = text.substr(text.find("\ntime_s"));
    if (first.empty()) first = csv;
    EXPECT_EQ(csv, first) << file;
  }
}

TEST(VrnxSimMistakes, DamagedWorksheetIsRefusedWithOneLine) {
  // A worksheet cut after its first line held no module and ran to
  // "completed", exit 0, having measured nothing.
  ScratchFolder f;
  f.Write("e.json", RunVrnxSim(f, {"example"}).out);
  ASSERT_EQ(RunVrnxSim(f, {"save", "e.json", "w.wks", "-q"}).exitCode, 0);
  const std::string saved = f.Read("w.wks");
  std::vector<Case> cases;
  auto refused = [&](const std::string& name, const std::string& text,
                     const std::string& expected) {
    f.Write(name, text);
    cases.push_back({{"run", "e.json", "--worksheet", name, "--time", "0.5"},
                     3,
                     {"vrnx-sim: " + name + ": " + expected},
                     {"completed", "delivered no sample"}});
  };
  refused("header.wks", saved.substr(0, saved.find('\n') + 1),
          "holds no module, so nothing would be measured\n");
  // Cut anywhere but at a module's end, the worksheet is refused as damaged.
  for (std::size_t cut = 0; cut + 2 < saved.size(); cut += 211) {
    if (cut > 0 && saved.compare(cut - 4, 4, "END\n") == 0) continue;
    refused("cut" + std::to_string(cut) + ".wks", saved.substr(0, cut), "");
  }
  std::string changed = saved;
  changed[changed.find("SETTINGS 656 ") + 20] = 'g';
  refused("changed.wks", changed, "line 5: settings bytes are damaged\n");
  ExpectRefusedAndNothingWritten(f, cases);
  for (const Case& c : cases) {
    const ProcessResult r = RunVrnxSim(f, c.args);
    EXPECT_EQ(Count(r.err, "\n"), 1u) << Args(c.args) << "\n" << r.err;
  }
}

TEST(VrnxSimMistakes, LeftOverWordsAndOddSpellingsAreSaidAsTyped) {
  ScratchFolder f;
  f.Write("e.json", RunVrnxSim(f, {"example"}).out);
  f.Write("a file", "not a folder\n");
  ExpectRefusedAndNothingWritten(
      f, {
             // Listed backwards ("c b a"), and "--" with them ("2 1 --").
             {{"run", "e.json", "a", "b", "c"}, 2, {"not expected: a b c\n"}, {}},
             {{"run", "--", "--time", "1", "2"}, 2, {"not expected: 1 2\n"}, {"--\n"}},
             {{"run", "--frob", "--blah"}, 2, {"not expected: --frob --blah\n"}, {}},
             {{"run", "e.json", "x y"}, 2, {"not expected: \"x y\"\n"}, {}},
             {{"schema", "x"}, 2, {"not expected: x\n", "vrnx-sim schema --help"}, {}},
             // "-o=x" wrote the results into a folder named "=x".
             {{"run", "-o=x"}, 2, {"-o: the folder \"=x\" starts with '='; write -o x"}, {}},
             // A folder inside a file: one line, no word of a staging folder.
             {{"run", "--out", "a file/x"},
              4,
              {"vrnx-sim: results could not be written: a file/x: Not a directory\n"},
              {"unfinished", ".tmp-"}},
         });
  // After "--" a name is a file, even one that looks like an option.
  f.Write("--time", RunVrnxSim(f, {"example"}).out);
  ProcessResult r = RunVrnxSim(f, {"run", "-q", "--out", "dash out", "--", "--time"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(f.Exists("dash out/summary.txt"));
}

TEST(VrnxSimMistakes, StandardOutputThatCannotBeWrittenIsExit4) {
  // "vrnx-sim example > mine.json" on a full disk left a cut-short file and
  // exit 0; so did every command printing on standard output.
  if (!fs::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
  ScratchFolder f;
  f.Write("e.json", RunVrnxSim(f, {"example"}).out);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"example"},
                                               {"schema"},
                                               {"schema", "--markdown"},
                                               {"list", "--json"},
                                               {"list", "--show"},
                                               {"dialog", "VRNX_AI"},
                                               {"--help"},
                                               {"--version"},
                                               {"save", "e.json", "e.wks"},
                                               {"run", "--time", "0.5"}}) {
    ProcessResult r = RunVrnxSim(f, args, {"", {}, false, "/dev/full"});
    EXPECT_EQ(r.exitCode, 4) << Args(args) << "\n" << r.err;
    EXPECT_EQ(r.err, "vrnx-sim: standard output could not be written: No space left on device\n")
        << Args(args);
  }
  // A failure already reported keeps its code and is said once.
  ProcessResult r = RunVrnxSim(f, {"run", "missing.json"}, {"", {}, false, "/dev/full"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(Count(r.err, "vrnx-sim:"), 1u) << r.err;

  // A reader that left before the summary ends the run as the signal would,
  // without a word: the results are whole.
  RunPlace piped;
  piped.pipeStdout = true;
  RunningProcess p = StartVrnxSim(f, {"run", "--time", "0.5"}, piped);
  close(p.outPipe);
  p.outPipe = -1;
  r = Wait(p);
  EXPECT_EQ(r.exitCode, 128 + SIGPIPE) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(f.Exists("vrnx-out/summary.txt"));
}

TEST(VrnxSimMistakes, SaveAndPictureReplaceOnlyARegularFile) {
  // The worksheet was written beside its name and renamed over it: "save
  // e.json /dev/full" put a regular file in place of the device. A link is
  // followed, so it keeps pointing at the new worksheet.
  ScratchFolder f;
  f.Write("e.json", RunVrnxSim(f, {"example"}).out);
  const std::string fifo = f.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  fs::create_directory(f.path() + "/folder.wks");
  struct Refused {
    std::vector<std::string> args;
    std::string err;
  };
  for (const Refused& c :
       {Refused{{"save", "e.json", "fifo"}, "the worksheet could not be written: fifo: "},
        Refused{{"save", "e.json", "folder.wks"},
                "the worksheet could not be written: folder.wks: "},
        Refused{{"dialog", "VRNX_AI", "--png", "fifo"},
                "the picture could not be written: fifo: "}}) {
    ProcessResult r = RunVrnxSim(f, c.args);
    EXPECT_EQ(r.exitCode, 4) << Args(c.args);
    EXPECT_EQ(r.err, "vrnx-sim: " + c.err + "is not a regular file, and is not replaced\n")
        << Args(c.args);
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_directory(f.path() + "/folder.wks"));
  EXPECT_EQ(std::set<std::string>({"e.json", "fifo", "folder.wks"}), [&f] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(f.path())) names.insert(e.path().filename());
    return names;
  }());

  f.Write("real.wks", "old\n");
  fs::create_symlink("real.wks", f.path() + "/link.wks");
  ASSERT_EQ(RunVrnxSim(f, {"save", "e.json", "link.wks", "-q"}).exitCode, 0);
  EXPECT_TRUE(fs::is_symlink(f.path() + "/link.wks"));
  EXPECT_EQ(f.Read("real.wks").rfind("VRNX-WORKSHEET 1\n", 0), 0u);
}

TEST(VrnxSimMistakes, AFileACommandReadsIsNotWhatItWrites) {
  // "save e.json e.json" put the worksheet in place of the experiment file;
  // "dialog --png" a picture, "record" a trace.
  ScratchFolder f;
  f.Write("e.json", RunVrnxSim(f, {"example"}).out);
  ASSERT_EQ(RunVrnxSim(f, {"save", "e.json", "w.wks", "-q"}).exitCode, 0);
  fs::create_symlink("e.json", f.path() + "/link.json");
  const std::string experiment = f.Read("e.json"), worksheet = f.Read("w.wks");
  const std::string is = " is the experiment file this command reads; give ";
  ExpectRefusedAndNothingWritten(
      f,
      {
          {{"save", "e.json", "e.json"}, 2, {"vrnx-sim: e.json" + is + "the worksheet"}, {}},
          {{"save", "e.json", "./e.json"}, 2, {"./e.json" + is + "the worksheet"}, {}},
          {{"save", "e.json", "link.json"}, 2, {"link.json" + is + "the worksheet"}, {}},
          {{"dialog", "VRNX_AI", "e.json", "--png", "e.json"},
           2,
           {"e.json" + is + "the picture a name of its own\n"},
           {}},
          {{"record", "e.json", "e.json", "--time", "0.5"}, 2, {"e.json" + is + "the trace"}, {}},
          {{"record", "w.wks", "e.json", "--worksheet", "w.wks", "--time", "0.5"},
           2,
           {"w.wks is the worksheet this command reads; give the trace"},
           {}},
      });
  EXPECT_EQ(f.Read("e.json"), experiment);
  EXPECT_EQ(f.Read("w.wks"), worksheet);
}
