// Reads an E57 file with web-e57, an E57 reader we did not write, and prints
// what it found: the XYZ lines it converts the points to, or, with "json",
// its description of the file. A file it cannot read prints the reader's
// complaint on stderr and exits 1.
import { readFileSync } from "fs";
import { convertE57 } from "web-e57";

const [file, format = "XYZ"] = process.argv.slice(2);
try {
    const out = convertE57(new Uint8Array(readFileSync(file)), format.toUpperCase());
    process.stdout.write(typeof out === "string" ? out : Buffer.from(out));
} catch (e) {
    process.stderr.write(`web-e57 cannot read ${file}: ${e}\n`);
    process.exit(1);
}
