// The help file as the help viewer reads it: every context that a Help
// button of the extension asks for opens the topic written for it, and the
// generator's files hold what their source says across topic blocks.
#include <gtest/gtest.h>

#include <algorithm>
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
// acquisition settings and the four module dialogs.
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
};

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
            (std::vector<std::string>{"|CONTEXT", "|CTXOMAP", "|FONT", "|SYSTEM", "|TOPIC"}));
}

TEST(HelpFile, MessagesOfTheExtensionAreExplained) {
  const hlp::File& file = ExtensionHelp();
  const struct {
    uint32_t context;
    const char* message;
  } kMessages[] = {
      {13650, "\u2022\t*Maximum number of channels in use.*"},
      {13650, "\u2022\t*Vornex not found.*"},
      {13650, "\u2022\t*Buffer overrun. Acquisition stopped.*"},
      {1003, "\u2022\t*Invalid Device Name.*"},
      {1009, "\u2022\t*Unit does not support digital output state changes while scanning.*"},
  };
  for (const auto& m : kMessages) {
    SCOPED_TRACE(m.message);
    const hlp::Topic* topic = hlp::TopicAtContext(file, m.context);
    ASSERT_NE(topic, nullptr);
    EXPECT_TRUE(HasParagraphStartingWith(*topic, m.message));
  }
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
                               }));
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
