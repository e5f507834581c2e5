// What check_page.mjs and check_view.mjs share: finding their node modules
// and Chromium, starting it, and watching a page for what a person opening
// the report folder offline would find wrong.
import { createRequire } from 'node:module';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

// The exit status by which a checker says it cannot run.
export const CANNOT_RUN = 77;
export const LOAD_TIMEOUT_MS = 30000;

export function cannotRun(why) {
    console.error(`SKIP: ${why}`);
    process.exit(CANNOT_RUN);
}

// playwright-core's chromium and pngjs's PNG from MODULES (the folder where
// `npm ci` installed tests/readers/package.json; default $SURVEY_READERS_DIR,
// else this folder).
export function loadModules(modulesArg) {
    const here = path.dirname(fileURLToPath(import.meta.url));
    const modules = modulesArg || process.env.SURVEY_READERS_DIR || here;
    try {
        const require = createRequire(path.join(path.resolve(modules), 'package.json'));
        return { chromium: require('playwright-core').chromium, PNG: require('pngjs').PNG };
    } catch (e) {
        cannotRun(`playwright-core or pngjs is not installed in ${modules}: run scripts/test, or ` +
                  `cp tests/readers/package*.json '${modules}' && (cd '${modules}' && npm ci)`);
    }
}

// $SURVEY_CHROMIUM, else `chromium` (or `chromium-browser`) on PATH.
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

// Starts headless Chromium with `args`; says why it cannot run when there is
// none or it does not start.
export async function launchChromium(chromium, args) {
    const executablePath = findChromium();
    if (!executablePath)
        cannotRun('Chromium is not installed: apt-get install chromium (or set SURVEY_CHROMIUM)');
    try {
        // Without the background-networking flags Chromium keeps trying to
        // reach its own services, which a closed network refuses.
        return await chromium.launch({
            executablePath,
            headless: true,
            args: [...args, '--disable-quic', '--no-first-run', '--disable-background-networking',
                   '--disable-component-update', '--disable-sync'],
            timeout: LOAD_TIMEOUT_MS,
        });
    } catch (e) {
        cannotRun(`Chromium (${executablePath}) did not start: ${String(e.message).split('\n')[0]}`);
    }
}

// Watches `page` of `context`: everything it needs comes from its folder
// (a request by any other protocol than `protocols` is aborted and kept in
// `notOffline`), and a failed request, an HTTP error, a console error or an
// uncaught error goes to `problems`. `counts` holds the resources loaded
// (the page itself aside) and missing.
export async function watchPage(context, page, pageUrl, protocols, problems) {
    const watch = { counts: { loaded: 0, missing: 0 }, notOffline: new Set() };
    await context.route(url => !protocols.includes(url.protocol), route => {
        watch.notOffline.add(route.request().url());
        return route.abort('blockedbyclient');
    });
    page.on('request', request => {
        const url = request.url();
        if (!protocols.includes(new URL(url).protocol))
            watch.notOffline.add(url);
    });
    page.on('requestfailed', request => {
        if (watch.notOffline.has(request.url()))
            return;
        ++watch.counts.missing;
        problems.push(`missing: ${request.url()} (${request.failure()?.errorText ?? 'failed'})`);
    });
    page.on('requestfinished', async request => {
        const response = await request.response();
        if (response && response.status() >= 400) {
            ++watch.counts.missing;
            problems.push(`http ${response.status()}: ${request.url()}`);
        } else if (request.url() !== pageUrl) {
            ++watch.counts.loaded;
        }
    });
    page.on('console', message => {
        // A resource that did not load is reported by its request already.
        if (message.type() === 'error' && !message.text().startsWith('Failed to load resource'))
            problems.push(`console error: ${message.text()}`);
    });
    page.on('pageerror', error => problems.push(`page error: ${error.message}`));
    return watch;
}

// The share of a screenshot's pixels that differ from its most common colour.
export function drawnShare(png) {
    const pixels = new Uint32Array(png.data.buffer, png.data.byteOffset, png.width * png.height);
    const counts = new Map();
    for (const p of pixels)
        counts.set(p, (counts.get(p) || 0) + 1);
    let background = 0;
    for (const n of counts.values())
        background = Math.max(background, n);
    return pixels.length ? (pixels.length - background) / pixels.length : 0;
}
