/*
 * Pins down what the own-storage checks accept, refuse and normalise, mostly through tables that
 * pair an input with the expected result. The builders s3 and webdav fill the fields around the
 * address with values that pass, so a row can put a single field at fault.
 * validate_storage_request then gives either a Pin or the word of the first failing check. The
 * address parser, the refusal list, the JSON reader and the restore pin are also called directly.
 * The tests share one constant and no mutable state, so their order does not matter.
 */
#include "own_storage/storage_address.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tessellarium::own_storage {
namespace {

// A valid account id: 64 characters, each a lowercase hexadecimal digit. Changing either the
// length or the case gives the "bad-account" rows below.
const std::string account(64, 'a');

// The parameters run from the most to the least often varied, so style comes before region here.
// All of them are strings, and a swapped pair would still compile. The default style is "path"
// because it passes both with IP hosts and with dotted bucket names.
PinRequest s3(std::string endpoint, std::string bucket = "notes-bucket", std::string style = "path",
              std::string region = "eu-west-1", std::string key_id = "AKIAEXAMPLE",
              std::string account_id = account) {
    // Aggregate initialisation follows the order of the struct's fields, where region precedes
    // style, unlike in the parameter list above.
    return S3Request{account_id, endpoint, bucket, region, style, key_id};
}

PinRequest webdav(std::string address, std::string user = "me", std::string account_id = account) {
    return WebDavRequest{account_id, address, user};
}

// Folds success into "ok" so that one string comparison covers both results. It says nothing about
// the contents of the Pin, which need an assertion of their own.
std::string outcome(const PinRequest& request) {
    auto pin = validate_storage_request(request);
    return pin ? "ok" : pin.error();
}

TEST(StorageAddressTest, RefusedAddresses) {
    struct Case {
        const char* address;
        bool refused;
    } cases[] = {
        {"0.1.2.3", true},
        {"127.0.0.1", true},
        {"169.254.169.254", true},
        {"224.0.0.1", true},
        {"239.255.255.255", true},
        {"240.0.0.1", true},
        {"255.255.255.255", true},
        {"100.100.100.200", true},
        {"100.100.100.201", false},
        {"10.0.0.5", false},
        {"172.16.0.1", false},
        {"192.168.1.1", false},
        {"100.64.0.1", false},
        {"8.8.8.8", false},
        {"::", true},
        {"::1", true},
        {"ff02::1", true},
        {"fe80::1", true},
        {"febf::1", true},
        {"fec0::1", false},
        {"fd00:ec2::254", true},
        {"fd00:ec2::255", false},
        {"fc00::1", false},
        {"64:ff9b:1::1", true},
        {"::ffff:127.0.0.1", true},
        {"::ffff:10.0.0.1", false},
        {"::127.0.0.1", true},
        {"::ffff:0:169.254.0.1", true},
        {"2002:7f00:1::", true},
        {"2002:0a00:1::", false},
        {"2001:0:0:0:0:0:80ff:fefe", true},  // Teredo carries ~127.0.1.1
        {"64:ff9b::a9fe:a9fe", true},
        {"64:ff9b::808:808", false},
        {"2606:4700::1111", false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.address);
        auto address = net_guard::IpAddress::parse(test.address);
        // The address is dereferenced below, so a row that does not parse has to end the test
        // here; the later rows are then not run.
        ASSERT_TRUE(address);
        EXPECT_EQ(is_refused_address(*address), test.refused);
    }
}

// The rows fix the normal form: outer white space trimmed, host in lowercase, one trailing dot
// dropped, port 443 left out, and an empty path kept distinct from "/". Numeric hosts are
// converted before the refusal check, so 2130706433, which is 0x7f000001, counts as 127.0.0.1.
// Port 65536 does not fit 16 bits and fails as an address, whereas 0 and 22 fit and fail as ports.
TEST(StorageAddressTest, ParsesAddresses) {
    struct Case {
        const char* text;
        const char* result;  // host|port|path, or the error word
    } cases[] = {
        {"https://s3.example.com", "s3.example.com||"},
        {"  https://S3.Example.COM./  ", "s3.example.com||/"},
        {"https://s3.example.com:443/", "s3.example.com||/"},
        {"https://s3.example.com:9000/x", "s3.example.com|9000|/x"},
        {"https://bücher.example/dav", "xn--bcher-kva.example||/dav"},
        {"https://10.0.0.5:8443/", "10.0.0.5|8443|/"},
        {"https://[2606:4700::1111]/", "[2606:4700::1111]||/"},
        {"https://[fc00::1]", "[fc00::1]||"},
        {"HTTPS://s3.example.com", "bad-address"},
        {"http://s3.example.com", "bad-address"},
        {"https://user@s3.example.com", "bad-address"},
        {"https://u:p@s3.example.com", "bad-address"},
        {"https://s3.example.com/?x", "bad-address"},
        {"https://s3.example.com/#x", "bad-address"},
        {"https://s3.example.com\\x", "bad-address"},
        {"https://s3.exa mple.com", "bad-address"},
        {"https://s3.exa\tmple.com", "bad-address"},
        {"https://s3.example.com\xC2\x85", "s3.example.com||"},  // U+0085 is white space: trimmed
        {"https://s3.exam\xC2\x80ple.com", "bad-address"},
        {"https://s3.example.com..", "bad-address"},
        {"https://localhost/", "bad-address"},
        {"https://LOCALHOST./", "bad-address"},
        {"https://a.localhost/", "bad-address"},
        {"https://exa%zzmple.com/", "bad-address"},
        {"https://s3.example.com:22/", "bad-port"},
        {"https://s3.example.com:0/", "bad-port"},
        {"https://s3.example.com:65536/", "bad-address"},
        {"https://127.1/", "refused-address"},
        {"https://0x7f.0.0.1/", "refused-address"},
        {"https://2130706433/", "refused-address"},
        {"https://[::ffff:127.0.0.1]/", "refused-address"},
        {"https://[::ffff:7f00:1]/", "refused-address"},
        {"https://169.254.169.254/", "refused-address"},
        {"https://[fd00:ec2::254]/", "refused-address"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        auto address = parse_storage_address(test.text);
        // Host, port and path are joined with bars so that one comparison covers all three. A
        // missing port leaves nothing between the bars, as in "s3.example.com||/". The error words
        // contain no bar, so they cannot be mistaken for a parsed address.
        std::string got = address ? address->host + "|" +
                                        (address->port ? std::to_string(*address->port) : "") +
                                        "|" + address->path
                                  : address.error();
        EXPECT_EQ(got, test.result);
    }
}

// The bucket rows test the length at 2, 63 and 64 characters, then the allowed characters and the
// reserved prefixes and suffixes. Four numeric parts look like an IPv4 address and are refused,
// three are not. Style interacts with other fields: "host" puts the bucket in front of the host
// name, so it is refused for an IP host and for a bucket with a dot, both of which pass with
// "path".
TEST(StorageAddressTest, S3FieldChecks) {
    struct Case {
        PinRequest request;
        const char* word;
    } cases[] = {
        {s3("https://s3.example.com"), "ok"},
        {s3("https://s3.example.com/"), "ok"},
        {s3("https://s3.example.com/bucket"), "bad-address"},
        {s3("https://s3.example.com/", "ab"), "bad-bucket"},
        {s3("https://s3.example.com/", std::string(64, 'a')), "bad-bucket"},
        {s3("https://s3.example.com/", std::string(63, 'a')), "ok"},
        {s3("https://s3.example.com/", "Notes"), "bad-bucket"},
        {s3("https://s3.example.com/", "-notes"), "bad-bucket"},
        {s3("https://s3.example.com/", "notes-"), "bad-bucket"},
        {s3("https://s3.example.com/", "no..tes"), "bad-bucket"},
        {s3("https://s3.example.com/", "no_tes"), "bad-bucket"},
        {s3("https://s3.example.com/", "192.168.5.4"), "bad-bucket"},
        {s3("https://s3.example.com/", "192.168.5"), "ok"},
        {s3("https://s3.example.com/", "xn--notes"), "bad-bucket"},
        {s3("https://s3.example.com/", "sthree-notes"), "bad-bucket"},
        {s3("https://s3.example.com/", "amzn-s3-demo-notes"), "bad-bucket"},
        {s3("https://s3.example.com/", "notes-s3alias"), "bad-bucket"},
        {s3("https://s3.example.com/", "notes--ol-s3"), "bad-bucket"},
        {s3("https://s3.example.com/", "notes.mrap"), "bad-bucket"},
        {s3("https://s3.example.com/", "notes--x-s3"), "bad-bucket"},
        {s3("https://s3.example.com/", "notes--table-s3"), "bad-bucket"},
        {s3("https://s3.example.com/", "my.notes", "path"), "ok"},
        {s3("https://s3.example.com/", "my.notes", "host"), "bad-bucket"},
        {s3("https://10.0.0.5/", "notes", "host"), "bad-style"},
        {s3("https://[fc00::1]/", "notes", "host"), "bad-style"},
        {s3("https://10.0.0.5/", "notes", "path"), "ok"},
        {s3("https://s3.example.com/", "notes", "Path"), "bad-style"},
        {s3("https://s3.example.com/", "notes", "path", ""), "bad-region"},
        {s3("https://s3.example.com/", "notes", "path", std::string(65, 'r')), "bad-region"},
        {s3("https://s3.example.com/", "notes", "path", "eu west"), "bad-region"},
        {s3("https://s3.example.com/", "notes", "path", "EU_west-1"), "ok"},
        {s3("https://s3.example.com/", "notes", "path", "r", "AK"), "bad-key-id"},
        {s3("https://s3.example.com/", "notes", "path", "r", "AK,I"), "bad-key-id"},
        {s3("https://s3.example.com/", "notes", "path", "r", "AK=I"), "bad-key-id"},
        {s3("https://s3.example.com/", "notes", "path", "r", "AK I"), "bad-key-id"},
        {s3("https://s3.example.com/", "notes", "path", "r", std::string(129, 'K')), "bad-key-id"},
        {s3("https://s3.example.com/", "notes", "path", "r", "AKI", std::string(64, 'A')),
         "bad-account"},
        {s3("https://s3.example.com/", "notes", "path", "r", "AKI", std::string(63, 'a')),
         "bad-account"},
        // The first failing check decides.
        {s3("https://127.0.0.1/", "x"), "refused-address"},
    };
    for (const auto& test : cases) {
        // std::get throws if the variant holds the other kind, so this table may contain S3
        // requests only.
        SCOPED_TRACE(std::get<S3Request>(test.request).endpoint + " " +
                     std::get<S3Request>(test.request).bucket);
        EXPECT_EQ(outcome(test.request), test.word);
    }
    // The tables above compare only the word, so this case looks at the resulting Pin. It uses an
    // uppercase host, a port other than 443 and the "host" style to show that each reaches the
    // output.
    auto pin = validate_storage_request(s3("https://S3.example.com:9000", "notes", "host"));
    ASSERT_TRUE(pin);
    // An exact text comparison, so the order of the keys and the lack of spaces are part of what
    // is tested, as is the port being a number.
    EXPECT_EQ(pin_json(*pin),
              "{\"account\":\"" + account +
                  "\",\"host\":\"s3.example.com\",\"port\":9000,\"target\":{\"kind\":\"s3\","
                  "\"bucket\":\"notes\",\"region\":\"eu-west-1\",\"style\":\"host\",\"key_id\":"
                  "\"AKIAEXAMPLE\"}}");
}

// A folder starts and ends with a slash and has one spelling: %7e becomes "~", while a raw é and
// %C3%A9 both end as %C3%A9. The 1022-letter name gives 1024 characters with its two slashes and
// passes; 1024 letters would give 1026. The " me " row shows only that the user is accepted, since
// the folder is what gets compared. In the last row both user and folder are bad, and "bad-user"
// shows that the user is checked first.
TEST(StorageAddressTest, WebDavUsersAndFolders) {
    struct Case {
        PinRequest request;
        const char* result;  // the folder, or the error word
    } cases[] = {
        {webdav("https://dav.example.com"), "/"},
        {webdav("https://dav.example.com/"), "/"},
        {webdav("https://dav.example.com/notes"), "/notes/"},
        {webdav("https://dav.example.com/a/b/"), "/a/b/"},
        {webdav("https://dav.example.com//"), "bad-folder"},
        {webdav("https://dav.example.com//a/"), "bad-folder"},
        {webdav("https://dav.example.com/a//"), "bad-folder"},
        {webdav("https://dav.example.com/a//b/"), "bad-folder"},
        {webdav("https://dav.example.com/a%20b/"), "/a%20b/"},
        {webdav("https://dav.example.com/%7euser/"), "/~user/"},
        {webdav("https://dav.example.com/caf%C3%A9/"), "/caf%C3%A9/"},
        {webdav("https://dav.example.com/café/"), "/caf%C3%A9/"},
        {webdav("https://dav.example.com/x/../y"), "bad-folder"},
        {webdav("https://dav.example.com/./y"), "bad-folder"},
        {webdav("https://dav.example.com/%2e%2e/"), "bad-folder"},
        {webdav("https://dav.example.com/a%2Fb/"), "bad-folder"},
        {webdav("https://dav.example.com/a%5Cb/"), "bad-folder"},
        {webdav("https://dav.example.com/a%25b/"), "bad-folder"},
        {webdav("https://dav.example.com/a%00b/"), "bad-folder"},
        {webdav("https://dav.example.com/%ZZ/"), "bad-folder"},
        {webdav("https://dav.example.com/%F/"), "bad-folder"},
        {webdav("https://dav.example.com/%FF/"), "bad-folder"},
        {webdav("https://dav.example.com/a%E2%80%8Bb/"), "bad-folder"},    // U+200B
        {webdav("https://dav.example.com/a%EF%B7%90/"), "bad-folder"},     // U+FDD0
        {webdav("https://dav.example.com/a%F0%9F%BF%BF/"), "bad-folder"},  // U+1FFFF
        {webdav("https://dav.example.com/" + std::string(1024, 'a')), "bad-folder"},
        {webdav("https://dav.example.com/" + std::string(1022, 'a')), nullptr},
        {webdav("https://dav.example.com/", " me "), "/"},
        {webdav("https://dav.example.com/", ""), "bad-user"},
        {webdav("https://dav.example.com/", std::string(256, 'u')), "/"},
        {webdav("https://dav.example.com/", std::string(257, 'u')), "bad-user"},
        {webdav("https://dav.example.com/", "me:you"), "bad-user"},
        {webdav("https://dav.example.com/", "me\tyou"), "bad-user"},
        {webdav("https://dav.example.com/", "me\xC2\xA0you"), "bad-user"},      // no-break space
        {webdav("https://dav.example.com/", "me\xE3\x80\x80you"), "bad-user"},  // U+3000
        {webdav("https://dav.example.com/", "me\xE2\x80\x8Byou"), "bad-user"},  // U+200B
        {webdav("https://dav.example.com/", "me\xC2\x9Fyou"), "bad-user"},
        {webdav("https://dav.example.com/", "zoë"), "/"},
        {webdav("https://dav.example.com/", "me", "xyz"), "bad-account"},
        {webdav("https://dav.example.com//", "me:you"), "bad-user"},
    };
    for (const auto& test : cases) {
        const auto& request = std::get<WebDavRequest>(test.request);
        // Some rows hold over a thousand characters, so the trace is cut short. substr from
        // position 0 accepts a text shorter than the count, including an empty one.
        SCOPED_TRACE(request.address.substr(0, 60) + " user " + request.user.substr(0, 20));
        auto pin = validate_storage_request(test.request);
        // A null result marks the one row whose folder is too long to write in the table; it is
        // built here instead, the 1022 letters between two slashes.
        std::string expected = test.result ? test.result : "/" + std::string(1022, 'a') + "/";
        // webdav() is read only when there is a Pin; otherwise the error word takes the place of
        // the folder in the comparison.
        EXPECT_EQ(pin ? pin->webdav().folder : pin.error(), expected);
    }
}

// The reader takes exactly the expected keys, and with_account decides whether "account" is one of
// them.
TEST(StorageAddressTest, ReadsPinRequestsStrictly) {
    using nlohmann::json;
    // The valid base for the cases below. Each bad object is a copy with one change, so its
    // refusal has a single cause.
    json good = {{"kind", "webdav"},
                 {"account", account},
                 {"address", "https://d.example/"},
                 {"user", "me"}};
    EXPECT_TRUE(read_pin_request(good, true));
    json restore = {{"kind", "webdav"}, {"address", "https://d.example/"}, {"user", "me"}};
    auto place = read_pin_request(restore, false);
    ASSERT_TRUE(place);
    // No account was sent, so the reader has to supply the placeholder itself; a restore place can
    // then use the same request type as a full account.
    EXPECT_EQ(std::get<WebDavRequest>(*place).account, restore_placeholder_account);
    EXPECT_FALSE(read_pin_request(restore, true));  // account missing

    json extra = good;
    extra["folder"] = "/x/";
    json not_string = good;
    not_string["user"] = 5;
    json unknown_kind = good;
    unknown_kind["kind"] = "ftp";
    json upper_kind = good;
    // The kind is matched with its case, so "WebDAV" is as unknown as "ftp".
    upper_kind["kind"] = "WebDAV";
    json account_in_restore = good;
    for (const json& bad :
         {extra, not_string, unknown_kind, upper_kind, json::array(), json(nullptr)}) {
        // The array and the null check that a value which is not an object comes back as an error.
        // An exception from the JSON library would fail the test as well.
        EXPECT_FALSE(read_pin_request(bad, true)) << bad.dump();
    }
    // This object is an unchanged copy of the good one, which passes with an account expected.
    // Here the account counts as an unknown key, so the flag is strict in both directions.
    EXPECT_FALSE(read_pin_request(account_in_restore, false));
}

// Follows the restore path: a place validated under the placeholder account later receives the
// real account, while its address and folder stay as they were.
TEST(StorageAddressTest, RestorePinKeepsThePlace) {
    auto place = validate_storage_request(
        webdav("https://dav.example.com/x", "me", std::string(restore_placeholder_account)));
    ASSERT_TRUE(place);
    auto pin = restore_pin(std::string(64, 'b'), *place);
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->account, std::string(64, 'b'));
    // The address had "/x"; the slash at the end was added when the place was validated, and
    // restore_pin carries it over.
    EXPECT_EQ(pin->webdav().folder, "/x/");
    // The text still has 64 characters and "B" is a hexadecimal digit, so the uppercase letter is
    // the only reason for the refusal.
    EXPECT_EQ(restore_pin("B" + std::string(63, 'b'), *place).error(), "bad-account");
}

}  // namespace
}  // namespace tessellarium::own_storage
