// Opens a survey report's page in headless Chromium, the way a surveyor opens
// the folder offline, and says what a person would find wrong with it.
//
//   node check_page.mjs PAGE_HTML SCREENSHOT_PNG [MODULES]
//
// MODULES is the folder where `npm ci` installed tests/readers/package.json
// (default: $SURVEY_READERS_DIR, else this script's own folder). Chromium is
// $SURVEY_CHROMIUM, else `chromium` on PATH.
//
// Prints one line per problem:
//   missing: URL (net::ERR_...)          a request that failed
//   http STATUS: URL                     a response with status >= 400
//   not offline: URL                     a request that is not file: (aborted)
//   console error: TEXT                  an error on the page's console
//   page error: MESSAGE                  an uncaught error on the page
//   script: N <script> elements          the page must work without scripts
//   broken: <img src="...">              an image, object or embed that did not load
//   blank: ...                           the screenshot is (almost) one colour
// then one summary line:
//   page: 3 resources loaded, 0 missing, screenshot 1280x2400 non-blank (18% of pixels drawn)
// and exits 0 with no problem, 1 with problems, 2 on a bad command line, 77
// when it cannot run (no Chromium, no node modules).
import { createRequire } from 'node:module';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const CANNOT_RUN = 77;
// The screenshot is blank when fewer than this share of its pixels differ from
// its most common colour: an empty page, or one whose content is not drawn.
const BLANK_SHARE = 0.0005;
const VIEWPORT = { width: 1280, height: 800 };
const LOAD_TIMEOUT_MS = 30000;

function cannotRun(why) {
    console.error(`SKIP: ${why}`);
    process.exit(CANNOT_RUN);
}

const [pageArg, screenshotArg, modulesArg] = process.argv.slice(2);
if (!pageArg || !screenshotArg) {
    console.error('usage: node check_page.mjs PAGE_HTML SCREENSHOT_PNG [MODULES]');
    process.exit(2);
}
const here = path.dirname(fileURLToPath(import.meta.url));
const modules = modulesArg || process.env.SURVEY_READERS_DIR || here;

let chromium, PNG;
try {
    const require = createRequire(path.join(path.resolve(modules), 'package.json'));
    ({ chromium } = require('playwright-core'));
    ({ PNG } = require('pngjs'));
} catch (e) {
    cannotRun(`playwright-core or pngjs is not installed in ${modules}: run scripts/test, or ` +
              `cp tests/readers/package*.json '${modules}' && (cd '${modules}' && npm ci)`);
}

function findChromium() {
    if (process.env.SURVEY_CHROMIUM)
        return fs.existsSync(process.env.SURVEY_CHROMIUM) ? process.env.SURVEY_CHROMIUM : null;
    for (const dir of (process.env.PATH || '').split(path.delimiter)) {
        for (const name of ['chromium', 'chromium-browser']) {
            const candidate = path.join(dir || '.', name);
            try {
                fs.accessSync(candidate, fs.constants.X_OK);
                return candidate;
            } catch {
                // not here
            }
        }
    }
    return null;
}

const executablePath = findChromium();
if (!executablePath)
    cannotRun('Chromium is not installed: apt-get install chromium (or set SURVEY_CHROMIUM)');

const problems = [];
const pagePath = path.resolve(pageArg);
if (!fs.existsSync(pagePath)) {
    console.log(`missing: ${pagePath} (no such page)`);
    console.log('page: not loaded');
    process.exit(1);
}
const pageUrl = pathToFileURL(pagePath).href;

let browser;
try {
    browser = await chromium.launch({
        executablePath,
        headless: true,
        // Without the background-networking flags Chromium keeps trying to
        // reach its own services, which a closed network refuses.
        args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
               '--disable-background-networking', '--disable-component-update', '--disable-sync'],
        timeout: LOAD_TIMEOUT_MS,
    });
} catch (e) {
    cannotRun(`Chromium (${executablePath}) did not start: ${String(e.message).split('\n')[0]}`);
}

let loaded = 0, missing = 0;
let summary = 'page: not loaded';
try {
    const context = await browser.newContext({ viewport: VIEWPORT });
    // Everything the page needs comes from its folder: anything else is
    // reported and never fetched.
    const notOffline = new Set();
    await context.route(url => !['file:', 'data:', 'about:'].includes(url.protocol), route => {
        notOffline.add(route.request().url());
        return route.abort('blockedbyclient');
    });
    const page = await context.newPage();
    page.on('request', request => {
        const url = request.url();
        if (!/^(file|data|about):/.test(url) && !notOffline.has(url)) {
            notOffline.add(url);
        }
    });
    page.on('requestfailed', request => {
        if (notOffline.has(request.url()))
            return;
        ++missing;
        problems.push(`missing: ${request.url()} (${request.failure()?.errorText ?? 'failed'})`);
    });
    page.on('requestfinished', async request => {
        const response = await request.response();
        if (response && response.status() >= 400) {
            ++missing;
            problems.push(`http ${response.status()}: ${request.url()}`);
        } else if (request.url() !== pageUrl) {
            ++loaded;
        }
    });
    page.on('console', message => {
        // A resource that did not load is reported by its request already.
        if (message.type() === 'error' && !message.text().startsWith('Failed to load resource'))
            problems.push(`console error: ${message.text()}`);
    });
    page.on('pageerror', error => problems.push(`page error: ${error.message}`));

    await page.goto(pageUrl, { waitUntil: 'load', timeout: LOAD_TIMEOUT_MS });
    await page.waitForLoadState('networkidle', { timeout: LOAD_TIMEOUT_MS }).catch(() => {});

    const scripts = await page.evaluate(() => document.scripts.length);
    if (scripts > 0)
        problems.push(`script: ${scripts} <script> elements (the page must work without scripts)`);

    // An SVG in <img> that does not parse shows as a broken picture: its
    // request succeeds, only the element knows.
    const broken = await page.evaluate(() => {
        const out = [];
        for (const img of document.images) {
            if (!img.complete || img.naturalWidth === 0 || img.naturalHeight === 0)
                out.push(`<img src="${img.getAttribute('src')}"> did not load ` +
                         `(natural size ${img.naturalWidth}x${img.naturalHeight})`);
        }
        for (const el of document.querySelectorAll('object, embed')) {
            const box = el.getBoundingClientRect();
            if (box.width === 0 || box.height === 0)
                out.push(`${el.outerHTML.replace(/>[^]*$/, '>')} has no size (${box.width}x${box.height})`);
        }
        return out;
    });
    // An <object> or <embed> shows its document in a frame of its own, which
    // the page cannot look into (each file is an origin of its own); the
    // browser can. An SVG that does not parse holds a <parsererror>.
    for (const frame of page.frames()) {
        if (frame === page.mainFrame())
            continue;
        const errors = await frame.evaluate(() => document.getElementsByTagName('parsererror').length)
                           .catch(() => 0);
        if (errors > 0) {
            const owner = await frame.frameElement().catch(() => null);
            const tag = owner ? await owner.evaluate(el => el.outerHTML.replace(/>[^]*$/, '>')) : frame.url();
            broken.push(`${tag} does not parse (${frame.url()})`);
        }
    }
    for (const b of broken)
        problems.push(`broken: ${b}`);
    for (const url of notOffline)
        problems.push(`not offline: ${url}`);

    await page.screenshot({ path: screenshotArg, fullPage: true });
    const png = PNG.sync.read(fs.readFileSync(screenshotArg));
    const pixels = new Uint32Array(png.data.buffer, png.data.byteOffset, png.width * png.height);
    const counts = new Map();
    for (const p of pixels)
        counts.set(p, (counts.get(p) || 0) + 1);
    let background = 0;
    for (const n of counts.values())
        background = Math.max(background, n);
    const drawn = pixels.length - background;
    const share = pixels.length ? drawn / pixels.length : 0;
    const percent = share >= 0.01 ? `${Math.round(share * 100)}%` : `${(share * 100).toFixed(3)}%`;
    const blank = share < BLANK_SHARE;
    if (blank)
        problems.push(`blank: screenshot ${png.width}x${png.height} has ${drawn} pixels drawn (${percent})`);
    summary = `page: ${loaded} resources loaded, ${missing} missing, screenshot ${png.width}x${png.height} ` +
              `${blank ? 'blank' : 'non-blank'} (${percent} of pixels drawn)`;
} catch (e) {
    problems.push(`error: ${String(e.message).split('\n')[0]}`);
} finally {
    await browser.close();
}

for (const p of problems)
    console.log(p);
console.log(summary);
process.exit(problems.length ? 1 : 0);
