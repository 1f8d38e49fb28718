// The help file as the help viewer reads it: every context that a Help
// button of the extension asks for opens the topic written for it, every
// message of the extension is explained, the Index opens the topic of each
// keyword and the See also jumps open the topics they name; and the
// generator's files hold what their source says across topic blocks and
// keyword pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "help/hlp_reader.h"

namespace {

const hlp::File& ExtensionHelp() {
  static const hlp::File file = hlp::Read(VRNX_HELP_FILE);
  return file;
}

const hlp::File& LongTopics() {
  static const hlp::File file = hlp::Read(VRNX_LONG_TOPICS_FILE);
  return file;
}

bool HasParagraphStartingWith(const hlp::Topic& topic, const std::string& start) {
  return std::any_of(topic.paragraphs.begin(), topic.paragraphs.end(),
                     [&](const std::string& p) { return p.rfind(start, 0) == 0; });
}

struct HelpContextCase {
  uint32_t context;
  const char* name;
  const char* title;
  const char* paragraph;  // the start of one paragraph of the topic
};

// The contexts of the class registration, the device dialogs, the
// acquisition settings and the four module dialogs; and the messages topic,
// which the dialogs' See also jumps and the Index open.
const HelpContextCase kHelpContexts[] = {
    {13650, "VRNX_MODULE_CLASSES", "Vornex Module Classes",
     "\u2022\t*Vornex Analog Inputs* (Vrnx A/D):"},
    {1003, "VRNX_DEVICE_DIALOGS", "Vornex Devices", "\u2022\t*Create New Device*:"},
    {1004, "VRNX_ACQUISITION_SETTINGS", "Vornex Acquisition Settings", "*Verify* applies"},
    {1005, "VRNX_ANALOG_INPUT_SETTINGS", "Vornex Analog Input Settings",
     "\u2022\t*Sample Duration*:"},
    {1006, "VRNX_DIGITAL_INPUT_SETTINGS", "Vornex Digital Input Settings",
     "\u2022\t*Channel*: the line (1 to 32) the channel reads."},
    {1007, "VRNX_FREQUENCY_INPUT_SETTINGS", "Vornex Frequency / Pulse Settings",
     "\u2022\t*Debounce*:"},
    {1009, "VRNX_DIGITAL_OUTPUT_SETTINGS", "Vornex Digital Output Settings",
     "\u2022\t*Initial State*:"},
    {2100, "VRNX_MESSAGES", "Vornex Messages", "The extension shows its messages"},
};

const hlp::Topic& TopicOf(uint32_t context) {
  const hlp::Topic* topic = hlp::TopicAtContext(ExtensionHelp(), context);
  if (topic == nullptr) throw std::runtime_error("no topic at " + std::to_string(context));
  return *topic;
}

// The paragraph of a topic that starts with the text, or "".
std::string ParagraphStartingWith(const hlp::Topic& topic, const std::string& start) {
  for (const std::string& p : topic.paragraphs) {
    if (p.rfind(start, 0) == 0) return p;
  }
  return "";
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(HelpFile, EachContextOfTheExtensionOpensItsTopic) {
  const hlp::File& file = ExtensionHelp();
  for (const HelpContextCase& c : kHelpContexts) {
    SCOPED_TRACE(c.context);
    const hlp::Topic* topic = hlp::TopicAtContext(file, c.context);
    ASSERT_NE(topic, nullptr);
    EXPECT_EQ(topic->title, c.title);
    // The viewer shows no topic title of its own: the text starts with it.
    ASSERT_FALSE(topic->paragraphs.empty());
    EXPECT_EQ(topic->paragraphs.front(), c.title);
    EXPECT_TRUE(HasParagraphStartingWith(*topic, c.paragraph));
  }
  EXPECT_EQ(file.topics.size(), std::size(kHelpContexts));
}

TEST(HelpFile, ContextNamesOpenTheSameTopicsThroughTheHashTree) {
  const hlp::File& file = ExtensionHelp();
  for (const HelpContextCase& c : kHelpContexts) {
    SCOPED_TRACE(c.name);
    const hlp::Topic* byName = hlp::TopicNamed(file, c.name);
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName, hlp::TopicAtContext(file, c.context));
  }
}

TEST(HelpFile, ContextsItDoesNotKnowOpenNothing) {
  const hlp::File& file = ExtensionHelp();
  // The digital output dialog asks for 1009; nothing asks for 1008.
  EXPECT_EQ(hlp::TopicAtContext(file, 1008), nullptr);
  EXPECT_EQ(hlp::TopicAtContext(file, 0), nullptr);
  EXPECT_EQ(hlp::TopicNamed(file, "VRNX_NO_SUCH_TOPIC"), nullptr);
}

TEST(HelpFile, IsAWinHelp31FileNamedAfterTheProduct) {
  const hlp::File& file = ExtensionHelp();
  EXPECT_EQ(file.title, "Vornex Driver Help");
  EXPECT_EQ(file.mainCaption, "Vornex Driver Help");
  EXPECT_EQ(file.internalFiles,
            (std::vector<std::string>{"|CONTEXT", "|CTXOMAP", "|FONT", "|KWBTREE", "|KWDATA",
                                      "|KWMAP", "|SYSTEM", "|TOPIC"}));
}

// The message box texts of the string table, as the extension shows them;
// the help quotes each with its line breaks as spaces.
struct MessageCase {
  const char* shown;
  bool stopsTheExperiment;
};
const MessageCase kMessages[] = {
    {"Invalid Device Name.", false},
    {"Vornex not found.", false},
    {"Vornex not found.\r\nPlease select a replacement", false},
    {"Invalid channel selected.", true},
    {"The Sample Rate has been changed.", false},
    {"Maximum number of channels in use.", false},
    {"Maximum number of units in use.", false},
    {"Improper Setup:\r\nCan not start acquisition.", false},
    {"Unexpected Error.\r\nPlease report to factory.", false},
    {"Unable to stop acquisition during calibration.\r\nThis message will reappear if calibration "
     "is still pending.\r\nWhen the Vornex is blinking, you may stop.",
     true},
    {"Buffer overrun. Acquisition stopped.\r\n", true},
    {"Unit does not support digital output state changes while scanning.\r\nFirmware and driver "
     "upgrade required.\r\nPlease contact factory.\r\n",
     true},
    {"Hardware Error", true},
};

std::string AsQuoted(std::string text) {
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, " ");
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

TEST(HelpFile, EveryMessageIsExplainedWithWhatToDo) {
  const hlp::Topic& messages = TopicOf(2100);
  for (const MessageCase& m : kMessages) {
    const std::string quoted = AsQuoted(m.shown);
    SCOPED_TRACE(quoted);
    const std::string item = ParagraphStartingWith(messages, "\u2022\t*" + quoted + "*");
    ASSERT_FALSE(item.empty());
    // More than the text itself: a cause and what the user can do.
    EXPECT_GT(item.size(), quoted.size() + 80);
    if (m.stopsTheExperiment) {
      EXPECT_TRUE(Contains(item, "experiment stop")) << item;
    }
  }
  // Each message is explained once, in this topic; the dialogs point to it.
  for (const hlp::Topic& topic : ExtensionHelp().topics) {
    if (&topic == &messages) continue;
    EXPECT_FALSE(HasParagraphStartingWith(topic, "\u2022\t*Invalid Device Name.*")) << topic.title;
  }
}

TEST(HelpFile, DescribesTheDialogsAsTheyBehave) {
  const hlp::Topic& devices = TopicOf(1003);
  // The selected-device field is read-only: nothing may tell the user to
  // type a name.
  const std::string selected = ParagraphStartingWith(devices, "\u2022\t*Selected Device*:");
  EXPECT_TRUE(Contains(selected, "cannot be typed into")) << selected;
  for (const hlp::Topic& topic : ExtensionHelp().topics) {
    for (const std::string& p : topic.paragraphs) {
      EXPECT_FALSE(Contains(p, "type a name") || Contains(p, "You can also type")) << p;
      // The menu item is spelt as the menu spells it.
      EXPECT_FALSE(Contains(p, "*Acquisition Settings* in the *Vornex* menu")) << p;
    }
  }
  EXPECT_TRUE(HasParagraphStartingWith(TopicOf(1004),
                                       "Opened with *Aquisition Settings* in the *Vornex* menu."));
}

// Keyword, the topic the Index opens for it.
const struct {
  const char* keyword;
  uint32_t context;
} kKeywords[] = {
    // dialogs, by their captions
    {"Vornex Device List", 1003},
    {"Select Vornex Device", 1003},
    {"Select Another Vornex Device", 1003},
    {"Vornex Acquisition Settings", 1004},
    {"Vornex Analog Input Settings", 1005},
    {"Vornex Digital Input Settings", 1006},
    {"Vornex Frequency / Pulse Settings", 1007},
    {"Vornex Digital Output Settings", 1009},
    // controls
    {"Selected Device", 1003},
    {"Create New Device", 1003},
    {"Update Device List", 1003},
    {"Verify", 1004},
    {"Use Global Block Size", 1004},
    {"Channel bar", 1005},
    {"Sample Duration", 1005},
    {"Debounce", 1007},
    {"Initial State", 1009},
    {"Channel (digital input line)", 1006},
    // menu items, as the menu spells them
    {"Aquisition Settings (menu)", 1004},
    {"Hardware Setup", 1003},
    // messages
    {"Invalid Device Name.", 2100},
    {"Unexpected Error.", 2100},
    {"Hardware Error", 2100},
    {"Unit does not support digital output state changes while scanning.", 2100},
    {"Vornex Analog Inputs", 13650},
};

TEST(HelpFile, TheIndexOpensTheTopicOfEachKeyword) {
  const hlp::File& file = ExtensionHelp();
  for (const auto& k : kKeywords) {
    SCOPED_TRACE(k.keyword);
    auto found = std::find_if(file.keywords.begin(), file.keywords.end(),
                              [&](const hlp::Keyword& w) { return w.text == k.keyword; });
    ASSERT_NE(found, file.keywords.end());
    ASSERT_EQ(found->offsets.size(), 1u);
    EXPECT_EQ(hlp::TopicAtOffset(file, found->offsets[0]), &TopicOf(k.context));
  }
  // Every keyword opens a topic, and each message of the extension has one.
  for (const hlp::Keyword& w : file.keywords) {
    ASSERT_EQ(w.offsets.size(), 1u) << w.text;
    EXPECT_NE(hlp::TopicAtOffset(file, w.offsets[0]), nullptr) << w.text;
  }
  for (const MessageCase& m : kMessages) {
    // The box's first line, as the user reads it.
    const std::string shown = m.shown;
    const std::string first = shown.substr(0, shown.find("\r\n"));
    EXPECT_TRUE(std::any_of(file.keywords.begin(), file.keywords.end(), [&](const hlp::Keyword& w) {
      return first.rfind(w.text, 0) == 0;
    })) << first;
  }
}

std::set<std::string> JumpTitles(const hlp::Topic& topic) {
  std::set<std::string> titles;
  for (const hlp::Jump& j : topic.jumps) {
    const hlp::Topic* target = hlp::TopicHashed(ExtensionHelp(), j.hash);
    EXPECT_NE(target, nullptr) << topic.title << ": " << j.text;
    // A jump is named after the topic it opens.
    if (target != nullptr) {
      EXPECT_EQ(target->title, j.text);
    }
    if (target != nullptr) titles.insert(target->title);
  }
  return titles;
}

TEST(HelpFile, SeeAlsoJumpsLeadToTheMessagesAndTheRelatedDialogs) {
  const std::vector<uint32_t> modules = {1005, 1006, 1007, 1009};
  for (uint32_t context : {13650u, 1003u, 1004u, 1005u, 1006u, 1007u, 1009u}) {
    SCOPED_TRACE(context);
    const hlp::Topic& topic = TopicOf(context);
    const std::set<std::string> titles = JumpTitles(topic);
    EXPECT_TRUE(titles.count("Vornex Messages"));
    EXPECT_FALSE(titles.count(topic.title));
    if (std::find(modules.begin(), modules.end(), context) != modules.end()) {
      for (uint32_t other : modules) {
        if (other != context) {
          EXPECT_TRUE(titles.count(TopicOf(other).title)) << other;
        }
      }
    }
    EXPECT_TRUE(HasParagraphStartingWith(topic, "See also: {"));
  }
  EXPECT_TRUE(JumpTitles(TopicOf(1003)).count("Vornex Acquisition Settings"));
  EXPECT_TRUE(JumpTitles(TopicOf(2100)).count("Vornex Devices"));
}

// The test source's long topics: 25 paragraphs each, which take three and
// more topic blocks, with the second and third topic starting inside one.
std::string LongParagraph(int n, const std::string& word) {
  return "Paragraph " + std::to_string(n) + " of topic " + word +
         ": a line of text that is long enough to fill a topic block after a few dozen "
         "paragraphs, so that the topics cross from one block into the next.";
}

TEST(HelpGenerator, TopicsThatCrossBlocksKeepEveryParagraphInOrder) {
  const hlp::File& file = LongTopics();
  ASSERT_GE(file.blockSizes.size(), 3u);
  const struct {
    uint32_t context;
    const char* name;
    const char* word;
  } kTopics[] = {{101, "LONG_ONE", "one"}, {102, "LONG_TWO", "two"}, {103, "LONG_THREE", "three"}};
  for (const auto& t : kTopics) {
    SCOPED_TRACE(t.word);
    const hlp::Topic* topic = hlp::TopicAtContext(file, t.context);
    ASSERT_NE(topic, nullptr);
    EXPECT_EQ(hlp::TopicNamed(file, t.name), topic);
    std::vector<std::string> expected = {std::string("Topic ") + t.word};
    for (int n = 1; n <= 25; ++n) expected.push_back(LongParagraph(n, t.word));
    EXPECT_EQ(topic->paragraphs, expected);
  }
  // A topic that starts after paragraphs of its block has an offset past the
  // block's start: the offsets count the characters before it.
  EXPECT_TRUE(std::any_of(file.topics.begin() + 1, file.topics.end(),
                          [](const hlp::Topic& t) { return (t.offset & 0x7FFF) != 0; }));
}

TEST(HelpGenerator, TopicBlocksHaveTheSizesAViewerSteps) {
  for (const hlp::File* file : {&LongTopics(), &ExtensionHelp()}) {
    const std::vector<uint32_t>& sizes = file->blockSizes;
    ASSERT_FALSE(sizes.empty());
    for (size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], 0x1000u) << i;
    // A shorter last block makes a viewer read from 0x44 bytes before its end.
    EXPECT_GE(sizes.back(), 0x44u);
    EXPECT_LE(sizes.back(), 0x1000u);
  }
}

TEST(HelpGenerator, KeywordsOverSeveralPagesComeBackSortedWithoutCaseEachWithItsTopic) {
  const hlp::File& file = LongTopics();
  std::vector<std::string> expected = {"caf\u00e9", "Short topic"};
  for (const char* word : {"one", "Two", "three"}) {
    for (int n = 1; n <= 30; ++n) {
      char entry[80];
      std::snprintf(entry, sizeof entry, "%s: entry %02d of the keyword list that spans pages",
                    word, n);
      expected.push_back(entry);
    }
  }
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  std::sort(expected.begin(), expected.end(),
            [&](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
  std::vector<std::string> read;
  for (const hlp::Keyword& k : file.keywords) {
    read.push_back(k.text);
    ASSERT_EQ(k.offsets.size(), 1u) << k.text;
    const hlp::Topic* topic = hlp::TopicAtOffset(file, k.offsets[0]);
    ASSERT_NE(topic, nullptr) << k.text;
    const std::string word = k.text.substr(0, k.text.find(':'));
    if (word == "one") {
      EXPECT_EQ(topic->title, "Topic one");
    }
    if (word == "Two") {
      EXPECT_EQ(topic->title, "Topic two");
    }
    if (word == "three") {
      EXPECT_EQ(topic->title, "Topic three");
    }
    if (word == "Short topic" || word == "caf\u00e9") {
      EXPECT_EQ(topic->title, "Short topic");
    }
  }
  EXPECT_EQ(read, expected);
}

TEST(HelpGenerator, KeepsHeadingsBoldRunsItemsAndWindowsCharacters) {
  const hlp::File& file = LongTopics();
  const hlp::Topic* topic = hlp::TopicNamed(file, "SHORT.TOPIC_7");
  ASSERT_NE(topic, nullptr);
  EXPECT_EQ(hlp::TopicAtContext(file, 7), topic);
  EXPECT_EQ(topic->paragraphs, (std::vector<std::string>{
                                   "Short topic",
                                   "A heading",
                                   "Plain, then *bold*, then plain again.",
                                   "\u2022\tAn item with *bold words* in it",
                                   "\u2022\tA second item: 20 \u00b0C at \u00b1 5 V, caf\u00e9",
                                   "*Bold at the start* and plain at the end.",
                                   "See {topic two}, then *bold* and {the third}.",
                               }));
  ASSERT_EQ(topic->jumps.size(), 2u);
  EXPECT_EQ(topic->jumps[0].text, "topic two");
  EXPECT_EQ(hlp::TopicHashed(file, topic->jumps[0].hash), hlp::TopicAtContext(file, 102));
  EXPECT_EQ(topic->jumps[1].text, "the third");
  EXPECT_EQ(hlp::TopicHashed(file, topic->jumps[1].hash), hlp::TopicAtContext(file, 103));
}

TEST(HelpGenerator, ContextNamesHashAsTheViewerHashesThem) {
  EXPECT_EQ(hlp::ContextHash("A"), 17);
  EXPECT_EQ(hlp::ContextHash("A1"), 17 * 43 + 1);
  EXPECT_EQ(hlp::ContextHash("a_0."), ((17 * 43 + 13) * 43 + 10) * 43 + 12);
  EXPECT_EQ(hlp::ContextHash("vrnx_module"), hlp::ContextHash("VRNX_MODULE"));
  // Long names wrap around in 32 bits.
  EXPECT_LT(hlp::ContextHash("VRNX_FREQUENCY_INPUT_SETTINGS"), 0);
}

}  // namespace
