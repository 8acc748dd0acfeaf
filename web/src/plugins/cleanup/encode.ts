// Encoding the cleaned samples with the platform's audio encoder (WebCodecs): AAC in M4A where the
// platform can encode it, else Opus in Ogg. The containers are written here, not by the platform.
import { AAC_FRAME, SAMPLE_RATE, audioSpecificConfig, opusPreSkip, primingDelay, writeM4a, writeOggOpus } from './containers';

export interface EncoderConfig {
  codec: 'mp4a.40.2' | 'opus';
  sampleRate: number;
  numberOfChannels: number;
  bitrate: number;
}

export const AAC_CONFIG: EncoderConfig = { codec: 'mp4a.40.2', sampleRate: SAMPLE_RATE, numberOfChannels: 1, bitrate: 64_000 };
export const OPUS_CONFIG: EncoderConfig = { codec: 'opus', sampleRate: SAMPLE_RATE, numberOfChannels: 1, bitrate: 32_000 };

export interface Encoded {
  packets: Uint8Array[];
  description: Uint8Array | null;
}

/** The platform's codecs as the encoding step uses them; null when it has no audio encoder. */
export interface AudioCodecs {
  supports(config: EncoderConfig): Promise<boolean>;
  /** Every packet of the samples, fed in one-second frames; rejects when the encoder fails. */
  encode(samples: Float32Array, config: EncoderConfig): Promise<Encoded>;
  /** The decoded samples of the first AAC packets, or null when the platform cannot decode them. */
  decodeAac(packets: Uint8Array[], audioConfig: Uint8Array): Promise<Float32Array | null>;
}

export interface EncodedFile {
  data: Uint8Array;
  mime: 'audio/mp4' | 'audio/ogg';
}

const PACKETS_TO_DECODE = 150;

/** Encodes the samples as AAC in M4A or Opus in Ogg; "no-encoder" when neither can be used. */
export async function encodeCleaned(samples: Float32Array, codecs: AudioCodecs | null): Promise<EncodedFile> {
  if (!codecs) throw new Error('no-encoder');
  const config = (await codecs.supports(AAC_CONFIG).catch(() => false)) ? AAC_CONFIG : (await codecs.supports(OPUS_CONFIG).catch(() => false)) ? OPUS_CONFIG : null;
  if (!config) throw new Error('no-encoder');
  let encoded: Encoded;
  try {
    encoded = await codecs.encode(samples, config);
  } catch {
    throw new Error('no-encoder');
  }
  if (encoded.packets.length === 0) throw new Error('no-encoder');
  if (config.codec === 'opus') {
    return { data: writeOggOpus({ packets: encoded.packets, preSkip: opusPreSkip(encoded.description), sampleCount: samples.length }), mime: 'audio/ogg' };
  }
  const audioConfig = audioSpecificConfig(encoded.description);
  const decoded = await codecs.decodeAac(encoded.packets.slice(0, PACKETS_TO_DECODE), audioConfig).catch(() => null);
  const delay = decoded ? primingDelay(samples, decoded) : 0;
  return { data: writeM4a({ packets: encoded.packets, audioConfig, delay, sampleCount: samples.length }), mime: 'audio/mp4' };
}

const ONE_SECOND = SAMPLE_RATE;

/** The WebCodecs codecs of this page or worker, or null where there is no AudioEncoder. */
export function webCodecs(scope: typeof globalThis = globalThis): AudioCodecs | null {
  const { AudioEncoder: Encoder, AudioDecoder: Decoder, AudioData: Data, EncodedAudioChunk: Chunk } = scope as typeof globalThis & {
    AudioEncoder?: typeof AudioEncoder;
    AudioDecoder?: typeof AudioDecoder;
    AudioData?: typeof AudioData;
    EncodedAudioChunk?: typeof EncodedAudioChunk;
  };
  if (typeof Encoder !== 'function' || typeof Data !== 'function') return null;
  return {
    async supports(config) {
      return (await Encoder.isConfigSupported(config)).supported === true;
    },
    async encode(samples, config) {
      const packets: Uint8Array[] = [];
      let description: Uint8Array | null = null;
      let failure: unknown = null;
      const encoder = new Encoder({
        output(chunk, metadata) {
          const bytes = new Uint8Array(chunk.byteLength);
          chunk.copyTo(bytes);
          packets.push(bytes);
          const given = metadata?.decoderConfig?.description;
          if (!description && given) description = new Uint8Array(ArrayBuffer.isView(given) ? given.buffer.slice(given.byteOffset, given.byteOffset + given.byteLength) : given.slice(0));
        },
        error(error) {
          failure = error;
        },
      });
      try {
        encoder.configure(config);
        for (let at = 0; at < samples.length; at += ONE_SECOND) {
          const part = samples.slice(at, Math.min(samples.length, at + ONE_SECOND));
          const data = new Data({ format: 'f32', sampleRate: SAMPLE_RATE, numberOfChannels: 1, numberOfFrames: part.length, timestamp: Math.round((at / SAMPLE_RATE) * 1_000_000), data: part });
          encoder.encode(data);
          data.close();
        }
        await encoder.flush();
      } finally {
        if (encoder.state !== 'closed') encoder.close();
      }
      if (failure) throw failure instanceof Error ? failure : new Error('no-encoder');
      return { packets, description };
    },
    async decodeAac(packets, audioConfig) {
      if (typeof Decoder !== 'function' || typeof Chunk !== 'function') return null;
      const config = { codec: 'mp4a.40.2', sampleRate: SAMPLE_RATE, numberOfChannels: 1, description: audioConfig };
      if (!(await Decoder.isConfigSupported(config)).supported) return null;
      const parts: Float32Array[] = [];
      let failed = false;
      const decoder = new Decoder({
        output(data) {
          const part = new Float32Array(data.numberOfFrames);
          data.copyTo(part, { planeIndex: 0, format: 'f32-planar' });
          parts.push(part);
          data.close();
        },
        error() {
          failed = true;
        },
      });
      try {
        decoder.configure(config);
        packets.forEach((packet, index) => decoder.decode(new Chunk({ type: 'key', timestamp: Math.round(((index * AAC_FRAME) / SAMPLE_RATE) * 1_000_000), data: packet })));
        await decoder.flush();
      } catch {
        failed = true;
      } finally {
        if (decoder.state !== 'closed') decoder.close();
      }
      if (failed) return null;
      const out = new Float32Array(parts.reduce((sum, part) => sum + part.length, 0));
      let at = 0;
      for (const part of parts) {
        out.set(part, at);
        at += part.length;
      }
      return out;
    },
  };
}
