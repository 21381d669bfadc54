/*
 * Tests the handling of watched folders: reading and saving the list of them, finding new PDF
 * files by polling, and keeping a record between two periods of watching. The scanning tests share
 * a temporary folder and a snapshot, and each scan() is one poll that updates that snapshot, so
 * the number and order of the calls matter. A new file is offered once two polls in a row see the
 * same size above zero. That is why many tests scan twice, even to show that nothing is offered.
 */
#include "zvlogic/folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "zvtest/temp_dir.h"

namespace zv::folders {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// ---- the list ----

TEST(WatchedReading, RecordsAndDefaults) {
  // Three of the eight entries survive: "a", the array "d" and the object without an id. The
  // others fail on a missing preset, a text where a boolean belongs, an array of two or six items,
  // and a repeated key.
  const ReadWatched read = read_watched(R"([
    {"id": "a", "path": "/in", "presetId": "p"},
    {"id": "b", "path": "/in2", "isEnabled": true},
    {"id": "c", "path": "/in3", "presetId": "p", "isEnabled": "yes"},
    ["d", "/in4", "q", false, "Hechos"],
    ["e", "/in5"],
    ["f", "/in6", "q", false, "Hechos", 6],
    {"path": "/in7", "presetId": "p", "outputSubfolder": "Listos", "extra": [1]},
    {"id": "g", "path": "/in8", "presetId": "p", "presetId": "p"}
  ])");
  EXPECT_TRUE(read.dropped);
  ASSERT_EQ(read.folders.size(), 3u);
  EXPECT_EQ(read.folders[0].id, "a");
  // A missing isEnabled counts as true, and a missing outputSubfolder becomes "Processed".
  EXPECT_TRUE(read.folders[0].is_enabled);
  EXPECT_EQ(read.folders[0].output_subfolder, "Processed");
  EXPECT_EQ(read.folders[1].path, fs::path("/in4"));
  EXPECT_FALSE(read.folders[1].is_enabled);
  EXPECT_EQ(read.folders[1].output_subfolder, "Hechos");
  EXPECT_EQ(read.folders[2].output_subfolder, "Listos");
  EXPECT_FALSE(read.folders[2].id.empty());
  // A record without an id gets a fresh one on each read, so two reads must not give the same
  // value.
  EXPECT_NE(read.folders[2].id, read_watched(R"([{"path": "/x", "presetId": "p"}])").folders[0].id);

  EXPECT_TRUE(read_watched(R"({"id": "a"})").folders.empty());
  // An empty list is a complete read, so nothing counts as dropped.
  EXPECT_FALSE(read_watched("[]").dropped);
}

// A subfolder name that is not one plain component would put outputs into
// the watched folder (to be processed again) or elsewhere: it becomes the
// default and the record stays.
TEST(WatchedReading, OutputSubfolderMustBeOnePlainName) {
  // The explicit length 3 keeps the embedded zero byte; without it the string would end after "a".
  const std::string bad[] = {"", ".", "..", "/tmp/out", "a/b", "out/", std::string("a\0b", 3)};
  for (const std::string& name : bad) {
    EXPECT_FALSE(is_plain_folder_name(name)) << name;
    WatchedFolder f{"i", "/in", "p", true, name};
    // The bad name passes through the writer unchanged in kind and is replaced on reading, which
    // is the path a hand-edited file would take.
    const ReadWatched read = read_watched(render_watched({&f, 1}));
    ASSERT_EQ(read.folders.size(), 1u) << name;
    EXPECT_EQ(read.folders[0].output_subfolder, "Processed") << name;
    // output_folder() checks the name itself, so a record built in memory without the reader is
    // refused as well.
    EXPECT_FALSE(output_folder(f)) << name;
  }
  // Three dots are an ordinary name, unlike one or two, and spaces, a leading dot and non-ASCII
  // letters are accepted too.
  for (std::string_view name : {"Processed", "...", "a b", ".hidden", "Año"}) {
    EXPECT_TRUE(is_plain_folder_name(name)) << name;
  }
}

TEST(WatchedOutputFolder, AnExistingEntryMustBeARealFolder) {
  TempDir dir;
  WatchedFolder f = new_watched_folder(dir.path(), "p");
  EXPECT_EQ(output_folder(f), dir.path() / "Processed");  // not there yet
  fs::create_directory(dir.path() / "Processed");
  EXPECT_EQ(output_folder(f), dir.path() / "Processed");
  fs::create_directory(dir.path() / "elsewhere");
  // The link leads to a real directory inside the same folder and is still refused, so the entry
  // itself is judged and not its target.
  fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "link");
  f.output_subfolder = "link";
  EXPECT_FALSE(output_folder(f));
  write_text(dir.path() / "file", "x");
  f.output_subfolder = "file";
  EXPECT_FALSE(output_folder(f));
}

TEST(WatchedWriting, GoldenLayoutAndSaving) {
  const std::vector<WatchedFolder> folders = {
      {"w1", "/home/ana/Escáner", "1-2-3", true, "Processed"},
      {"w2", "/srv/in \"box\"", "a", false, "Hechos"},
  };
  const std::string golden =
      read_text(fs::path(ZV_SOURCE_DIR) / "zv-logic/tests/golden/watched.json");
  // The comparison is byte for byte, so layout, escaped quotes and unescaped or escaped accents
  // must all match the stored file.
  EXPECT_EQ(render_watched(folders), golden);
  EXPECT_EQ(render_watched({}), "[]");

  TempDir dir;
  const fs::path file = dir.path() / "cfg" / "watched.json";
  WatchedStore store{folders, file};
  // The "cfg" directory does not exist yet, so saving has to create it.
  ASSERT_TRUE(save_watched(store));
  EXPECT_EQ(read_text(file), golden);
  const WatchedStore back = load_watched(file);
  ASSERT_EQ(back.folders.size(), 2u);
  EXPECT_EQ(back.folders[1].path, fs::path("/srv/in \"box\""));

  // Removing an id nobody has rewrites the same content; a shared id goes
  // from both records.
  write_text(file, "[]");
  // The file was emptied to "[]" first, so finding the golden text again proves that a removal
  // without a match still writes.
  ASSERT_TRUE(remove_watched(store, "none"));
  EXPECT_EQ(read_text(file), golden);
  // The store now holds w1, w2 and w1, and removing w1 must leave just w2.
  store.folders.push_back({"w1", "/other", "p", true, "Processed"});
  ASSERT_TRUE(remove_watched(store, "w1"));
  ASSERT_EQ(load_watched(file).folders.size(), 1u);
  EXPECT_EQ(load_watched(file).folders[0].id, "w2");

  // A path that is not UTF-8 is refused and the file stays.
  const std::string before = read_text(file);
  // The byte 0xff cannot occur in valid UTF-8, so this path has no JSON text form.
  store.folders.push_back({"w3", fs::path("/in/\xff"), "p", true, "Processed"});
  const auto refused = save_watched(store);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "path contains invalid UTF-8 characters");
  EXPECT_EQ(read_text(file), before);

  // Without a file path, saving succeeds and loading gives an empty list.
  EXPECT_TRUE(save_watched(WatchedStore{folders, std::nullopt}));
  EXPECT_TRUE(load_watched(std::nullopt).folders.empty());
  EXPECT_NE(new_watched_folder("/a", "p").id, new_watched_folder("/a", "p").id);
}

TEST(WatchedWriting, SavingAfterALossyLoadKeepsTheOldFile) {
  TempDir dir;
  const fs::path file = dir.path() / "watched.json";
  // The second record has a number as its path and is dropped on loading. A plain save would
  // therefore lose it, which is what the backup prevents.
  const std::string old = R"([{"path": "/a", "presetId": "p"}, {"path": 7}])";
  write_text(file, old);
  const WatchedStore store = load_watched(file);
  ASSERT_EQ(store.folders.size(), 1u);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(save_watched(store));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("watched.json.bak"), std::string::npos) << said;
  EXPECT_EQ(read_text(dir.path() / "watched.json.bak"), old);
  // The second save must not add another backup, and the listing also shows that no temporary file
  // stays behind.
  ASSERT_TRUE(save_watched(store));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"watched.json", "watched.json.bak"}));
}

// ---- scanning ----

class Scanning : public ::testing::Test {
 protected:
  fs::path at(const std::string& name) const { return dir_.path() / name; }
  FolderScan scan() { return scan_for_new_files(snapshot_, dir_.path()); }
  std::vector<std::string> listed() const {
    std::vector<std::string> names;
    for (const auto& e : list_pdf_files(dir_.path())) names.push_back(e.name);
    // Directory iteration has no fixed order, so the names are sorted by bytes before they are
    // compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_;
  FolderSnapshot snapshot_;
};

TEST_F(Scanning, ListsOnlyRegularPdfFilesDirectlyInside) {
  write_text(at("a.pdf"), "x");
  write_text(at("B.PDF"), "x");
  write_text(at("c.Pdf"), "x");
  write_text(at(".hidden.pdf"), "x");
  write_text(at("d.pdf.txt"), "x");
  write_text(at("notes.txt"), "x");
  fs::create_directory(at("folder.pdf"));
  fs::create_symlink(at("a.pdf"), at("link.pdf"));
  fs::create_directory(at("Processed"));
  write_text(at("Processed") / "out.pdf", "x");
  // Capitals sort before small letters in byte order. The extension matches in any case, while the
  // hidden file, the directory and the symlink are left out despite their ".pdf" ending.
  EXPECT_EQ(listed(), (std::vector<std::string>{"B.PDF", "a.pdf", "c.Pdf"}));
  const auto entries = list_pdf_files(dir_.path());
  for (const auto& e : entries) {
    EXPECT_EQ(e.path, at(e.name));
    EXPECT_EQ(e.size, 1u);
    EXPECT_NE(e.inode, 0u);
  }
  EXPECT_TRUE(list_pdf_files(at("absent")).empty());
}

TEST_F(Scanning, PresentFilesAreSeenAndNewOnesReadyAfterTwoEqualSizes) {
  write_text(at("old.pdf"), "old");
  // Files present when the snapshot is taken count as seen and are not offered.
  snapshot_ = snapshot_folder(dir_.path());
  FolderScan s = scan();
  EXPECT_TRUE(s.ready.empty());
  EXPECT_FALSE(s.settling);

  write_text(at("new.pdf"), "12345");
  s = scan();
  EXPECT_TRUE(s.ready.empty());
  EXPECT_TRUE(s.settling);
  // The first poll saw 5 bytes and the next sees another size, so the file must wait for one more
  // poll that agrees.
  write_text(at("new.pdf"), "678", true);  // still being written
  s = scan();
  EXPECT_TRUE(s.ready.empty());
  EXPECT_TRUE(s.settling);
  s = scan();
  EXPECT_EQ(s.ready, std::vector<fs::path>{at("new.pdf")});
  EXPECT_FALSE(s.settling);
  // A ready file counts as seen from then on, so it is offered once.
  s = scan();
  EXPECT_TRUE(s.ready.empty());
  EXPECT_FALSE(s.settling);

  // Outputs written into the subfolder are never offered.
  fs::create_directory(at("Processed"));
  write_text(at("Processed") / "new-compressed.pdf", "out");
  EXPECT_TRUE(scan().ready.empty());
  EXPECT_TRUE(scan().ready.empty());
}

TEST_F(Scanning, AReplacementOnANewInodeIsProcessedAnInPlaceRewriteOfTheSameSizeIsNot) {
  write_text(at("doc.pdf"), "version1");
  snapshot_ = snapshot_folder(dir_.path());
  // Same size, same inode: the same key.
  write_text(at("doc.pdf"), "version2");
  // A single empty result would prove nothing, since a new file is not ready on its first poll
  // either.
  EXPECT_TRUE(scan().ready.empty());
  EXPECT_TRUE(scan().ready.empty());
  // Same size, written beside it and moved over it: another inode.
  write_text(at(".doc.tmp"), "version3");
  // The temporary file exists beside the old one, so their inodes must differ, and the rename
  // carries the new inode to the old name. Both versions are 8 bytes long, so the inode is the
  // only thing that tells them apart.
  fs::rename(at(".doc.tmp"), at("doc.pdf"));
  EXPECT_TRUE(scan().ready.empty());
  EXPECT_EQ(scan().ready, std::vector<fs::path>{at("doc.pdf")});
}

TEST_F(Scanning, AnEmptyFileSettlesFor29PollsThenWaitsQuietly) {
  write_text(at("empty.pdf"), "");
  // Size zero does not count as settled, however often it repeats. Polls 1 to 29 report settling,
  // and from poll 30 the file is still watched but no longer reported.
  for (int poll = 1; poll <= 29; ++poll) {
    const FolderScan s = scan();
    EXPECT_TRUE(s.ready.empty());
    EXPECT_TRUE(s.settling) << poll;
  }
  for (int poll = 30; poll <= 32; ++poll) {
    const FolderScan s = scan();
    EXPECT_TRUE(s.ready.empty());
    EXPECT_FALSE(s.settling) << poll;
  }
  write_text(at("empty.pdf"), "now");
  // The size goes from 0 to 3, so this poll starts the comparison again and the next one makes the
  // file ready.
  EXPECT_TRUE(scan().settling);
  EXPECT_EQ(scan().ready, std::vector<fs::path>{at("empty.pdf")});
}

TEST_F(Scanning, ReadyFilesComeInByteOrderAndDeletedPendingFilesStartAgain) {
  write_text(at("a.pdf"), "a");
  write_text(at("B.pdf"), "b");
  scan();
  EXPECT_EQ(scan().ready, (std::vector<fs::path>{at("B.pdf"), at("a.pdf")}));

  write_text(at("c.pdf"), "c");
  scan();
  scan();  // ready
  // An empty file stays pending, which lets the test look at its poll count.
  write_text(at("d.pdf"), "");
  scan();
  scan();
  EXPECT_EQ(snapshot_.pending.at("d.pdf").polls, 2u);
  fs::remove(at("d.pdf"));
  scan();
  EXPECT_FALSE(snapshot_.pending.contains("d.pdf"));
  write_text(at("d.pdf"), "d");
  scan();
  // The count is 1 and not 3, because the poll that missed the file removed its pending entry.
  EXPECT_EQ(snapshot_.pending.at("d.pdf").polls, 1u);
}

TEST_F(Scanning, FailedFilesAreRetriedThreeTimes) {
  write_text(at("a.pdf"), "a");
  // Keys begin with the name and a "|", so the text "a.pdf|" also starts the key of this second
  // file. Matching by that prefix alone would bring both back.
  write_text(at("a.pdf|b.pdf"), "ab");
  scan();
  ASSERT_EQ(scan().ready.size(), 2u);
  const std::vector<std::string> failed = {"a.pdf"};
  for (int retry = 1; retry <= 3; ++retry) {
    // A retry makes the file unseen again, so it has to settle over two polls like a new one.
    retry_failed(snapshot_, failed);
    EXPECT_TRUE(scan().ready.empty()) << retry;
    // Only "a.pdf" comes back: "a.pdf|b.pdf" stays seen.
    EXPECT_EQ(scan().ready, std::vector<fs::path>{at("a.pdf")}) << retry;
  }
  // The fourth failure is the last: the name comes back as refused.
  EXPECT_EQ(retry_failed(snapshot_, failed), failed);
  // The refused attempt does not raise the count, and the file stays seen, so later polls offer
  // nothing.
  EXPECT_EQ(snapshot_.retries.at("a.pdf"), 3u);
  EXPECT_TRUE(scan().ready.empty());
  EXPECT_TRUE(scan().ready.empty());
  // A new version is a new file.
  write_text(at("a.pdf"), "changed");
  scan();
  EXPECT_EQ(scan().ready, std::vector<fs::path>{at("a.pdf")});
}

// A file still being written when it was processed settles again without
// using up a try.
TEST_F(Scanning, AForgottenFileSettlesAgainWithoutATry) {
  write_text(at("slow.pdf"), "half");
  scan();
  ASSERT_EQ(scan().ready, std::vector<fs::path>{at("slow.pdf")});
  // Comparing the entry taken at processing time with a later one shows whether the file grew in
  // between.
  const auto found = entry_of(at("slow.pdf"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->size, 4u);
  write_text(at("slow.pdf"), " and the rest", true);
  const auto now = entry_of(at("slow.pdf"));
  ASSERT_TRUE(now);
  EXPECT_NE(now->size, found->size);
  forget_file(snapshot_, "slow.pdf");
  EXPECT_TRUE(scan().ready.empty());
  EXPECT_EQ(scan().ready, std::vector<fs::path>{at("slow.pdf")});
  // Forgetting makes the file unseen without adding a retry entry, unlike retry_failed().
  EXPECT_FALSE(snapshot_.retries.contains("slow.pdf"));
  EXPECT_FALSE(entry_of(at("gone.pdf")));
  fs::create_directory(at("dir.pdf"));
  // A missing file and a directory both give no entry, whatever the name ends in.
  EXPECT_FALSE(entry_of(at("dir.pdf")));
}

// The record left by one watching decides what the next start counts as
// seen: what was processed or there before stays seen; what came while the
// folder was not watched is new, and so is a file changed meanwhile.
TEST_F(Scanning, TheRecordOfAnEarlierWatchKeepsWhatCameMeanwhile) {
  write_text(at("before.pdf"), "there first");
  write_text(at("done.pdf"), "processed");
  write_text(at("edited.pdf"), "v1");
  snapshot_ = snapshot_folder(dir_.path());
  const std::vector<std::string> record = watch_record(snapshot_, dir_.path());
  EXPECT_EQ(record.size(), 3u);

  // Not watched: one file arrives, one changes, one goes.
  write_text(at("arrived.pdf"), "new");
  write_text(at("edited.pdf"), "v2, longer");
  fs::remove(at("done.pdf"));
  // Only files whose key is in the record count as seen. "before.pdf" still matches, "arrived.pdf"
  // has no key there, and "edited.pdf" went from 2 to 10 bytes, so its old key no longer fits.
  snapshot_ = snapshot_folder(dir_.path(), record);
  scan();
  EXPECT_EQ(scan().ready, (std::vector<fs::path>{at("arrived.pdf"), at("edited.pdf")}));
  // The next record holds what is there now, the deleted file no more.
  const std::vector<std::string> next = watch_record(snapshot_, dir_.path());
  EXPECT_EQ(next.size(), 3u);
  EXPECT_TRUE(std::none_of(next.begin(), next.end(),
                           [](const std::string& k) { return k.starts_with("done.pdf|"); }));

  // The records file: read back as written; a damaged one reads as none.
  const fs::path file = at("config") / "watched-record.json";
  // The empty list under "a" must survive the round trip too, as it differs from having no record.
  const WatchRecords records = {{"b", next}, {"a", {}}};
  ASSERT_TRUE(save_watch_records(file, records));
  EXPECT_EQ(load_watch_records(file), records);
  EXPECT_TRUE(save_watch_records(std::nullopt, records));
  EXPECT_TRUE(load_watch_records(std::nullopt).empty());
  // These are a wrong top-level type, a number in place of a list, cut-off JSON and an empty file.
  for (const char* damaged : {"[]", "{\"a\": 3}", "{", ""}) {
    write_text(file, damaged);
    EXPECT_TRUE(load_watch_records(file).empty()) << damaged;
  }
}

TEST_F(Scanning, AFolderThatCannotBeReadDropsPendingFilesButKeepsWhatWasSeen) {
  const fs::path inner = at("inner");
  fs::create_directory(inner);
  write_text(inner / "seen.pdf", "s");
  // This test scans a subfolder, so it keeps its own snapshot instead of the fixture's.
  FolderSnapshot snapshot = snapshot_folder(inner);
  write_text(inner / "new.pdf", "n");
  scan_for_new_files(snapshot, inner);
  ASSERT_EQ(snapshot.pending.size(), 1u);
  // Renaming makes the path unreadable yet keeps the files and their inodes, so their keys still
  // match once the folder is back.
  fs::rename(inner, at("moved"));
  const FolderScan gone = scan_for_new_files(snapshot, inner);
  EXPECT_TRUE(gone.ready.empty());
  EXPECT_TRUE(snapshot.pending.empty());
  fs::rename(at("moved"), inner);
  scan_for_new_files(snapshot, inner);
  // "new.pdf" needs two fresh polls because its pending entry was dropped, while "seen.pdf" is not
  // offered again.
  EXPECT_EQ(scan_for_new_files(snapshot, inner).ready, std::vector<fs::path>{inner / "new.pdf"});
}

}  // namespace
}  // namespace zv::folders
