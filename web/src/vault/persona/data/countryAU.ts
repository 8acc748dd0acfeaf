// Australian names, towns and streets. Source and licence: README.md.
import type { CountryData } from '../personaTypes';

const data: CountryData = {
  code: 'AU',
  language: 'English',
  women: ['Olivia', 'Charlotte', 'Emily', 'Jessica', 'Sarah', 'Chloe', 'Sophie', 'Isabella', 'Grace', 'Hannah', 'Ruby', 'Lucy', 'Emma', 'Amelia', 'Zoe'],
  men: ['Jack', 'William', 'Thomas', 'James', 'Oliver', 'Lachlan', 'Joshua', 'Benjamin', 'Liam', 'Ethan', 'Noah', 'Samuel', 'Cooper', 'Riley', 'Daniel'],
  surnames: ['Smith', 'Jones', 'Williams', 'Brown', 'Wilson', 'Taylor', 'Johnson', 'White', 'Martin', 'Anderson', 'Thompson', 'Nguyen', 'Ryan', 'Kelly', 'Walker'],
  towns: [
    { city: 'Sydney', region: 'NSW', postalCodes: ['2000', '2010', '2037'] },
    { city: 'Newcastle', region: 'NSW', postalCodes: ['2300'] },
    { city: 'Melbourne', region: 'VIC', postalCodes: ['3000', '3053', '3121'] },
    { city: 'Geelong', region: 'VIC', postalCodes: ['3220'] },
    { city: 'Brisbane', region: 'QLD', postalCodes: ['4000', '4101'] },
    { city: 'Cairns', region: 'QLD', postalCodes: ['4870'] },
    { city: 'Perth', region: 'WA', postalCodes: ['6000', '6005'] },
    { city: 'Adelaide', region: 'SA', postalCodes: ['5000', '5006'] },
    { city: 'Hobart', region: 'TAS', postalCodes: ['7000'] },
    { city: 'Canberra', region: 'ACT', postalCodes: ['2600', '2612'] },
    { city: 'Darwin', region: 'NT', postalCodes: ['0800'] },
  ],
  streets: {
    English: {
      patterns: ['{n} {name} Street', '{n} {name} Road', '{n} {name} Avenue', '{n} {name} Parade', '{n} {name} Crescent'],
      names: ['Wattle', 'George', 'Victoria', 'King', 'Queen', 'Banksia', 'Beach', 'Station', 'Church', 'High', 'Bridge', 'Ocean'],
    },
  },
};
export default data;
