"""The funnel report: counts per product and event over a period, as JSON and as a page."""

import asyncio
import json
import sys
from concurrent.futures import ThreadPoolExecutor
from datetime import date, datetime, timedelta, timezone
from html.parser import HTMLParser

import pytest

from conftest import ROOT

sys.path.insert(0, str(ROOT / "tools" / "webhost"))
from tessaryn_webhost import storage  # noqa: E402
from tessaryn_webhost.app import HostApp  # noqa: E402
from tessaryn_webhost.funnel import (  # noqa: E402
    MAX_DAYS, MAX_PAGE, PAGE_SIZE, BadPeriod, build_funnel, parse_page, parse_period)
from tessaryn_webhost.funnel_access import FunnelAccess  # noqa: E402
from tessaryn_webhost.rules import RulesFile  # noqa: E402
from tessaryn_webhost.storage import SqliteStore  # noqa: E402

MAY = "from=2024-05-01&to=2024-05-31"


@pytest.fixture(scope="module", params=["sqlite", "postgresql"])
def backend(request):
    return request.param


def insert(host, rows):
    """Adds events with chosen times (and machines) straight into the database, as a past month would have."""
    rows = [row if len(row) == 4 else (*row, "u") for row in rows]
    host.sql("INSERT INTO events (time, event, product, uuid, user_agent, client)"
             " VALUES (?, ?, ?, ?, 'ua', '1.2.3.4')", rows)


def stamp(moment):
    return moment.strftime("%Y-%m-%dT%H:%M:%S.") + f"{moment.microsecond // 1000:03d}Z"


@pytest.fixture(scope="module")
def may(shared_host):
    rows = []
    rows += [("2024-05-01T00:00:00.000Z", 5, "Tessaryn")] * 4
    rows += [("2024-05-31T23:59:59.999Z", 9, "TESSARYN")] * 3
    rows += [("2024-05-15T12:00:00.000Z", 0, "tessaryn")] * 2
    rows += [("2024-05-15T12:00:00.000Z", 6, "Tessaryn")]
    rows += [("2024-05-20T08:00:00.000Z", 5, "<b>Evil</b>&Co")] * 2
    rows += [("2024-05-20T08:00:00.000Z", 1, "Idle")]
    # Just outside the period on both sides.
    rows += [("2024-04-30T23:59:59.999Z", 5, "Tessaryn"), ("2024-06-01T00:00:00.000Z", 9, "Tessaryn")]
    insert(shared_host, rows)
    return shared_host


def get_json(host, query):
    status, headers, body = host.request("GET", "/funnel.json?" + query)
    assert headers["Content-Type"] == "application/json"
    return status, json.loads(body)


def by_product(report):
    return {p["product"]: p for p in report["products"]}


def test_counts_per_product_over_whole_days(may):
    status, report = get_json(may, MAY)
    assert status == 200
    assert (report["from"], report["to"]) == ("2024-05-01T00:00:00.000Z", "2024-06-01T00:00:00.000Z")
    products = by_product(report)
    assert sorted(products) == ["<b>evil</b>&co", "idle", "tessaryn"]

    tessaryn = products["tessaryn"]
    counts = {e["code"]: e["count"] for e in tessaryn["events"]}
    assert counts == {0: 2, 1: 0, 2: 0, 3: 0, 4: 0, 5: 4, 6: 1, 7: 0, 8: 0, 9: 3, 10: 0}
    assert [e["name"] for e in tessaryn["events"]][5] == "installation started"
    assert (tessaryn["started"], tessaryn["completed"], tessaryn["completion_rate"]) == (4, 3, 0.75)
    assert products["<b>evil</b>&co"]["completion_rate"] == 0
    assert products["idle"]["completion_rate"] is None

    # One day only, and a period with nothing in it.
    _, day = get_json(may, "from=2024-05-15&to=2024-05-15")
    assert {e["code"]: e["count"] for e in by_product(day)["tessaryn"]["events"] if e["count"]} == {0: 2, 6: 1}
    assert get_json(may, "from=2023-01-01&to=2023-01-31")[1]["products"] == []


class PageText(HTMLParser):
    def __init__(self):
        super().__init__()
        self.text, self.tags = [], []

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)

    def handle_data(self, data):
        self.text.append(data)


def test_page_shows_the_numbers_a_chart_and_escapes_names(may):
    status, headers, body = may.request("GET", "/funnel?" + MAY + "&x=<script>")
    assert status == 200
    assert headers["Content-Type"].startswith("text/html")
    page = body.decode()
    parser = PageText()
    parser.feed(page)
    text = " ".join(parser.text)
    assert "<svg" in page and "rect" in parser.tags
    assert "script" not in parser.tags and "<b>evil" not in page
    assert "&lt;b&gt;evil&lt;/b&gt;&amp;co" in page
    assert "75.0%" in text
    assert "installation complete" in text
    assert "no installation started" in text  # the product without event 5
    assert 'value="2024-05-01"' in page
    assert "http" not in page.replace("http://www.w3.org/2000/svg", "")  # no external assets


def test_days_counts_back_from_now(shared_host):
    now = datetime.now(timezone.utc)
    insert(shared_host, [
        (stamp(now - timedelta(days=1)), 10, "Recent"),
        (stamp(now - timedelta(days=10)), 10, "Recent"),
        (stamp(now - timedelta(days=40)), 10, "Recent"),
    ])

    def updater_runs(query):
        products = by_product(get_json(shared_host, query)[1])
        return products["recent"]["events"][10]["count"] if "recent" in products else 0

    assert updater_runs("days=7") == 1
    assert updater_runs("days=30") == 2
    assert updater_runs("") == 2
    assert updater_runs("days=60") == 2 + 1


@pytest.mark.parametrize(
    "query",
    ["from=2024-13-01", "to=31.05.2024", "from=2024-05-31&to=2024-05-01", "days=0", "days=-3",
     "days=abc", "days=99999", "days=7&from=2024-05-01", "from=2024-05-01&from=2024-05-02",
     "from=0001-01-01&to=9999-12-31", "page=0", "page=x", "page=1&page=2", "page=99999999"],
)
def test_bad_periods_are_400(shared_host, query):
    status, answer = get_json(shared_host, query)
    assert status == 400 and answer["error"]
    assert shared_host.request("GET", "/funnel?" + query)[0] == 400


NOW = datetime(2024, 6, 15, 12, 30, tzinfo=timezone.utc)
FIRST = date(2000, 1, 1)


def days_after(count):
    return str(FIRST + timedelta(days=count))


# Each bound of a period at its exact value and one past it; "to" is a whole day, so the period
# ends at the start of the next one.
@pytest.mark.parametrize("query, period", [
    ({"from": [days_after(0)], "to": [days_after(MAX_DAYS - 1)]}, (0, MAX_DAYS)),
    ({"from": [days_after(0)], "to": [days_after(MAX_DAYS)]}, None),
    ({"from": [days_after(5)], "to": [days_after(5)]}, (5, 6)),
    ({"from": [days_after(6)], "to": [days_after(5)]}, None),
    ({"to": [days_after(40)]}, (11, 41)),
    ({"days": [str(MAX_DAYS)]}, "days"),
    ({"days": [str(MAX_DAYS + 1)]}, None),
    ({"days": ["1"]}, "days"),
])
def test_a_period_ends_where_its_bounds_say(query, period):
    if period is None:
        with pytest.raises(BadPeriod):
            parse_period(query, NOW)
        return
    start, end = parse_period(query, NOW)
    if period == "days":
        assert (start, end) == (NOW - timedelta(days=int(query["days"][0])), NOW)
        return
    midnight = datetime.combine(FIRST, datetime.min.time(), tzinfo=timezone.utc)
    assert (start, end) == (midnight + timedelta(days=period[0]), midnight + timedelta(days=period[1]))


@pytest.mark.parametrize("products, pages", [
    (0, 1), (1, 1), (PAGE_SIZE, 1), (PAGE_SIZE + 1, 2), (2 * PAGE_SIZE, 2), (2 * PAGE_SIZE + 1, 3),
])
def test_pages_are_counted_up_to_exact_multiples(products, pages):
    assert build_funnel(products, [], [], NOW, NOW, 1)["pages"] == pages


@pytest.mark.parametrize("text, page", [("1", 1), (str(MAX_PAGE), MAX_PAGE), (str(MAX_PAGE + 1), None),
                                        ("\u0661", None)])
def test_a_page_number_is_a_whole_number_up_to_its_bound(text, page):
    if page is None:
        with pytest.raises(BadPeriod):
            parse_page({"page": [text]})
    else:
        assert parse_page({"page": [text]}) == page


def test_the_last_page_of_an_exact_multiple_is_full_and_the_next_is_empty(shared_host):
    # Distinct totals, so that the order is known: p-00 has the most events.
    rows = []
    for i in range(2 * PAGE_SIZE):
        rows += [("2022-02-10T12:00:00.000Z", 5, f"p-{i:02d}")] * (2 * PAGE_SIZE - i)
    insert(shared_host, rows)
    period = "from=2022-02-01&to=2022-02-28"
    pages = []
    for page in (1, 2, 3):
        status, report = get_json(shared_host, f"{period}&page={page}")
        assert status == 200 and (report["product_count"], report["pages"]) == (2 * PAGE_SIZE, 2)
        pages.append([p["product"] for p in report["products"]])
    assert pages == [[f"p-{i:02d}" for i in range(PAGE_SIZE)],
                     [f"p-{i:02d}" for i in range(PAGE_SIZE, 2 * PAGE_SIZE)], []]


# The count, the page and its rows come from one snapshot: an event stored between the queries
# is in none of them, so the page never holds a product the count missed.
def test_one_page_on_postgresql_reads_one_snapshot(pg_cluster, monkeypatch):
    store = storage.PostgresStore(pg_cluster.new_database(), 2)
    try:
        store.add(5, "First", "m1", "ua", "1.2.3.4")
        queries = storage._funnel_queries

        def with_a_write_between(execute, *args):
            def execute_then_write(sql, params):
                result = execute(sql, params)
                if sql.startswith("SELECT count(DISTINCT"):
                    store.add(5, "Second", "m2", "ua", "1.2.3.4")  # another connection, committed
                return result
            return queries(execute_then_write, *args)

        monkeypatch.setattr(storage, "_funnel_queries", with_a_write_between)
        now = datetime.now(timezone.utc)
        count, page, rows = store.funnel_page(now - timedelta(hours=1), now + timedelta(hours=1),
                                              PAGE_SIZE, 0, 600)
        assert (count, page, rows) == (1, [("first", 1)], [("first", 5, 1, 0)])
        monkeypatch.setattr(storage, "_funnel_queries", queries)
        assert store.funnel_page(now - timedelta(hours=1), now + timedelta(hours=1),
                                 PAGE_SIZE, 0, 600)[0] == 2
    finally:
        store.close()


def test_invented_products_are_paged_by_volume(shared_host):
    rows = [("2023-03-10T12:00:00.000Z", 1, f"invented-{i:04d}") for i in range(3000)]
    rows += [("2023-03-11T12:00:00.000Z", 9, "Big")] * 5 + [("2023-03-11T12:00:00.000Z", 5, "BIG")] * 2
    rows += [("2023-03-12T12:00:00.000Z", 0, "medium")] * 3
    insert(shared_host, rows)
    period = "from=2023-03-01&to=2023-03-31"

    def names(page):
        status, report = get_json(shared_host, f"{period}&page={page}")
        assert status == 200 and (report["product_count"], report["pages"]) == (3002, 151)
        return [p["product"] for p in report["products"]], report

    first, report = names(1)
    assert first == ["big", "medium"] + [f"invented-{i:04d}" for i in range(18)]
    assert (report["products"][0]["total"], report["products"][0]["completed"]) == (7, 5)
    assert names(2)[0][0] == "invented-0018"
    assert names(151)[0] == ["invented-2998", "invented-2999"]
    assert names(152)[0] == []

    status, _, body = shared_host.request("GET", f"/funnel?{period}&page=2")
    page = body.decode()
    assert status == 200 and len(body) < 100_000 and page.count("<section>") == 20
    assert "page 2 of 151" in page and "page=3" in page and "page=1" in page and "invented-0037" in page


# (time, code, machine) per case; each case is a product of its own in June 2023.
UPGRADE_CASES = {
    "removal then uninstall": ([("2023-06-10T10:00:00.000Z", 7, "m1"), ("2023-06-10T10:01:00.000Z", 8, "m1")], 1),
    "at the end of the window": ([("2023-06-10T10:00:00.000Z", 7, "m2"), ("2023-06-10T10:10:00.000Z", 8, "m2")], 1),
    "just past the window": ([("2023-06-10T10:00:00.000Z", 7, "m3"), ("2023-06-10T10:10:00.001Z", 8, "m3")], 0),
    "long after": ([("2023-06-10T10:00:00.000Z", 7, "m4"), ("2023-06-12T10:00:00.000Z", 8, "m4")], 0),
    "uninstall alone": ([("2023-06-10T10:00:00.000Z", 8, "m5")], 0),
    "another machine": ([("2023-06-10T10:00:00.000Z", 7, "m6"), ("2023-06-10T10:01:00.000Z", 8, "m7")], 0),
    "uninstall before the removal": ([("2023-06-10T10:00:00.000Z", 8, "m8"), ("2023-06-10T10:01:00.000Z", 7, "m8")], 0),
    "removal before midnight and the period": (
        [("2023-05-31T23:55:00.000Z", 7, "m9"), ("2023-06-01T00:02:00.000Z", 8, "m9")], 1),
}


@pytest.fixture(scope="module")
def june(shared_host):
    insert(shared_host, [(t, code, name, f"upgrade-{machine}")
                         for name, (events, _) in UPGRADE_CASES.items() for t, code, machine in events])
    return by_product(get_json(shared_host, "from=2023-06-01&to=2023-06-30")[1])


@pytest.mark.parametrize("case", UPGRADE_CASES)
def test_uninstalls_during_upgrades_are_told_apart(june, case):
    upgrades = UPGRADE_CASES[case][1]
    assert (june[case]["upgrades"], june[case]["uninstalls"]) == (upgrades, 1 - upgrades)


TOKEN = "funnel-token-0123456789abcdef"
REMOTE, LOCAL = ("203.0.113.5", 40000), ("127.0.0.1", 40000)


def call(app, method, target, client=REMOTE, headers=(), body=b"", scheme="https", via_proxy=False):
    """One request straight into the application, from the client address given."""
    path, _, query = target.partition("?")
    headers = [*headers, ("Content-Length", str(len(body)))] if body else headers
    scope = {"type": "http", "method": method, "raw_path": path.encode(), "query_string": query.encode(),
             "headers": [(k.lower().encode(), v.encode()) for k, v in headers], "client": client, "scheme": scheme,
             "tessaryn.via_proxy": via_proxy}
    sent = []

    async def receive():
        return {"type": "http.request", "body": body, "more_body": False}

    async def send(message):
        sent.append(message)

    asyncio.run(app(scope, receive, send))
    answer = {k.decode().lower(): v.decode() for k, v in sent[0]["headers"]}
    return sent[0]["status"], answer, b"".join(m.get("body", b"") for m in sent[1:])


@pytest.fixture(scope="module")
def apps(tmp_path_factory):
    """In-process hosts without and with a funnel token, so that the client address can be anyone's."""
    store = SqliteStore(str(tmp_path_factory.mktemp("access") / "events.sqlite3"))
    workers = ThreadPoolExecutor(2)
    yield {token: HostApp(store, RulesFile(None), ".", 16384, workers, FunnelAccess(token)) for token in (None, TOKEN)}
    workers.shutdown()
    store.close()


@pytest.mark.parametrize("token, client, headers, path, status", [
    (None, REMOTE, [], "/funnel.json", 403),
    (None, REMOTE, [], "/funnel", 403),
    (None, None, [], "/funnel.json", 403),
    (None, LOCAL, [("X-Forwarded-For", "198.51.100.7")], "/funnel.json", 403),
    (None, LOCAL, [], "/funnel.json", 200),
    (None, ("::1", 1), [], "/funnel", 200),
    (None, ("::ffff:127.0.0.2", 1), [], "/funnel.json", 200),
    (TOKEN, LOCAL, [], "/funnel.json", 401),
    (TOKEN, REMOTE, [], "/funnel", 401),
    (TOKEN, REMOTE, [("Authorization", "Bearer wrong-token-0123456789ab")], "/funnel.json", 401),
    (TOKEN, REMOTE, [("Authorization", f"Bearer {TOKEN[:-1]}")], "/funnel.json", 401),
    (TOKEN, REMOTE, [("Authorization", f"Bearer {TOKEN}0")], "/funnel.json", 401),
    (TOKEN, REMOTE, [("Authorization", f"Basic {TOKEN}")], "/funnel.json", 401),
    (TOKEN, REMOTE, [("Cookie", f"tessaryn_funnel={TOKEN}")], "/funnel.json", 401),
    (TOKEN, REMOTE, [("Authorization", f"Bearer {TOKEN}")], "/funnel.json", 200),
    (TOKEN, REMOTE, [("Authorization", f"bearer {TOKEN}")], "/funnel", 200),
])
def test_funnel_access(apps, token, client, headers, path, status):
    got, answer, body = call(apps[token], "GET", path, client, headers)
    plain = call(apps[token], "GET", path, client, headers, scheme="http")[0]
    # Over plain HTTP a token is not even looked at, unless from this machine itself.
    bearer = any(v.lower().startswith("bearer ") for _, v in headers)
    assert plain == (403 if token and bearer and client != LOCAL else status)
    assert got == status
    if status == 401:
        assert answer["www-authenticate"].startswith("Bearer")
        assert (b'name="token"' in body) == (path == "/funnel")  # a browser gets the sign-in form
    if status == 200:
        assert answer["cache-control"] == "no-store"


def test_browser_login_sets_a_cookie_that_opens_the_funnel(apps):
    form = [("Content-Type", "application/x-www-form-urlencoded")]
    back = "query=from%3D2024-05-01%26to%3D2024-05-31%26evil%3D%2F%2Fx.example"
    status, answer, body = call(apps[TOKEN], "POST", "/funnel/login", headers=form, body=b"token=nope&" + back.encode())
    assert status == 401 and "set-cookie" not in answer and b"not right" in body
    assert b'value="from=2024-05-01&amp;to=2024-05-31"' in body
    assert call(apps[None], "POST", "/funnel/login", LOCAL, form, f"token={TOKEN}".encode())[0] == 403

    status, answer, _ = call(apps[TOKEN], "POST", "/funnel/login", headers=form, body=f"token={TOKEN}&{back}".encode())
    assert status == 303 and answer["location"] == "/funnel?from=2024-05-01&to=2024-05-31"
    cookie = answer["set-cookie"]
    assert "HttpOnly" in cookie and "SameSite=Strict" in cookie and TOKEN not in cookie
    assert call(apps[TOKEN], "GET", "/funnel.json", headers=[("Cookie", cookie.split(";")[0])])[0] == 200
